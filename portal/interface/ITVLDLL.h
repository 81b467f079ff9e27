// The portal client library's public face: its COM identities, the software description record
// `SWInfoRec`, the interface `ITVLDLL` in its vtable order and the signatures of the exported
// `DllTVL_*` functions. Callers include only this header and bind at run time.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/win_types.h"

// Type library Tarvelo_Library 3.0, locale 0x409.
inline constexpr GUID LIBID_Tarvelo_Library = {
    0xB2036E86, 0x9742, 0x45D8, {0xBE, 0xF7, 0xDF, 0xF0, 0x26, 0x4B, 0x36, 0x08}};
// QueryInterface on TVLDLL answers S_OK to this identity and to IID_IUnknown, handing out the same
// pointer for both; any other identity gets E_NOINTERFACE.
inline constexpr IID IID_ITVLDLL = {
    0xFECB6B1F, 0x302E, 0x4E9D, {0xA4, 0x72, 0x11, 0x09, 0x1D, 0xB6, 0x9A, 0x9E}};
// The class identity of TVLDLL, registered under kTVLDLLProgID; the exported DllTVL_* functions
// construct TVLDLL directly and never look this up.
inline constexpr CLSID CLSID_TVLDLL = {
    0x1C5A5C35, 0x1409, 0x40C5, {0x8E, 0xDF, 0x40, 0xAC, 0x69, 0x13, 0xE7, 0x94}};
// The identity of the SWInfoRec record type, which crosses the interface by value as one argument.
inline constexpr GUID GUID_SWInfoRec = {
    0xBB9BC250, 0x1320, 0x4AC4, {0xA5, 0x57, 0x20, 0x15, 0xE3, 0xDE, 0xF0, 0x0E}};

// SWInfoRec: the calling software's description, written into the request. Passed by value;
// the strings belong to the caller.
struct SWInfoRec {
  // Copied by RunOperation as the first of the four strings of the form's FSWInfo; a null BSTR
  // reads as an empty string, as in the three fields below.
  BSTR Nazev;
  // Second string of FSWInfo, copied without trimming.
  BSTR Verze;
  // Third string of FSWInfo, copied as given.
  BSTR Vyrobce;
  // Last string of FSWInfo; RunOperation takes the record as const and never writes it, so the
  // caller frees all four strings after the call.
  BSTR Helpline;
};

// ITVLDLL: every portal operation. Each member returns S_OK when the exchange ended normally
// and S_FALSE otherwise; the details are in the [in, out] result parameters, which the library
// frees and replaces with new BSTRs that the caller frees.
struct ITVLDLL : IUnknown {
  // Sluzba is trimmed and upper-cased and DataIn is passed as is, with no login or SMS code.
  // Besides S_OK and S_FALSE, the implementation returns E_POINTER when any of the nine out
  // pointers is null. It returns E_OUTOFMEMORY or E_UNEXPECTED when an exception stops the
  // exchange.
  virtual HRESULT STDMETHODCALLTYPE Run(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba,
                                        BSTR DataIn, SHORT TimeOut, SWInfoRec SWInfo,
                                        INT* ID_Podani, BSTR* Chyba, BSTR* Varovani, BSTR* DataOut,
                                        BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                        BSTR* Debug_XML_odpoved) = 0;
  // Does nothing and returns S_OK; no other member depends on it having been called.
  virtual HRESULT STDMETHODCALLTYPE Init() = 0;
  // Sends the fixed service AUTORIZACE with no data; Jmeno is trimmed, while Heslo goes on exactly
  // as given.
  virtual HRESULT STDMETHODCALLTYPE SMSAuth(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN,
                                            BSTR Jmeno, BSTR Heslo, SHORT TimeOut, SWInfoRec SWInfo,
                                            INT* ID_Podani, BSTR* Chyba, BSTR* Varovani,
                                            BSTR* DataOut, BSTR* Debug_internal_warning,
                                            BSTR* Debug_XML_vyzva, BSTR* Debug_XML_odpoved) = 0;
  // Like Run with the SMS flag set: Jmeno and SMSKod are trimmed, and no password is sent.
  virtual HRESULT STDMETHODCALLTYPE SMSRun(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN,
                                           BSTR Sluzba, BSTR DataIn, BSTR Jmeno, BSTR SMSKod,
                                           SHORT TimeOut, SWInfoRec SWInfo, INT* ID_Podani,
                                           BSTR* Chyba, BSTR* Varovani, BSTR* DataOut,
                                           BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                           BSTR* Debug_XML_odpoved) = 0;
  // Run with the form's FNonVis set; the inputs are handled the same way.
  virtual HRESULT STDMETHODCALLTYPE RunNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN,
                                              BSTR Sluzba, BSTR DataIn, SHORT TimeOut,
                                              SWInfoRec SWInfo, INT* ID_Podani, BSTR* Chyba,
                                              BSTR* Varovani, BSTR* DataOut,
                                              BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                              BSTR* Debug_XML_odpoved) = 0;
  // SMSAuth with FNonVis set.
  virtual HRESULT STDMETHODCALLTYPE
  SMSAuthNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Jmeno, BSTR Heslo, SHORT TimeOut,
                SWInfoRec SWInfo, INT* ID_Podani, BSTR* Chyba, BSTR* Varovani, BSTR* DataOut,
                BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva, BSTR* Debug_XML_odpoved) = 0;
  // SMSRun with FNonVis set.
  virtual HRESULT STDMETHODCALLTYPE SMSRunNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN,
                                                 BSTR Sluzba, BSTR DataIn, BSTR Jmeno, BSTR SMSKod,
                                                 SHORT TimeOut, SWInfoRec SWInfo, INT* ID_Podani,
                                                 BSTR* Chyba, BSTR* Varovani, BSTR* DataOut,
                                                 BSTR* Debug_internal_warning,
                                                 BSTR* Debug_XML_vyzva,
                                                 BSTR* Debug_XML_odpoved) = 0;
  // Sends the fixed service SCHRANKA_INTERNAL_BATCH with Identifikatory as the data and Operace as
  // the operation. The SMS flag is set only when SMSJmeno and SMSKod together hold something
  // besides blanks. Any nonzero NonVis sets FNonVis.
  virtual HRESULT STDMETHODCALLTYPE SchrOper(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN,
                                             BSTR Operace, BSTR Identifikatory, BSTR SMSJmeno,
                                             BSTR SMSKod, SHORT TimeOut, SWInfoRec SWInfo,
                                             SHORT NonVis, INT* ID_Podani, BSTR* Chyba,
                                             BSTR* Varovani, BSTR* DataOut,
                                             BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                             BSTR* Debug_XML_odpoved) = 0;

 protected:
  // Protected and non-virtual, so outside code cannot delete an object through ITVLDLL; the object
  // ends only through Release.
  ~ITVLDLL() = default;
};

// The exported functions: the parameters of the member of the same name, without the object.
using DllTVL_RunFn = HRESULT(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba, BSTR DataIn,
                             SHORT TimeOut, SWInfoRec SWInfo, INT* ID_Podani, BSTR* Chyba,
                             BSTR* Varovani, BSTR* DataOut, BSTR* Debug_internal_warning,
                             BSTR* Debug_XML_vyzva, BSTR* Debug_XML_odpoved);
using DllTVL_RunNonVisFn = DllTVL_RunFn;
using DllTVL_SMSAuthFn = HRESULT(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Jmeno,
                                 BSTR Heslo, SHORT TimeOut, SWInfoRec SWInfo, INT* ID_Podani,
                                 BSTR* Chyba, BSTR* Varovani, BSTR* DataOut,
                                 BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                 BSTR* Debug_XML_odpoved);
using DllTVL_SMSAuthNonVisFn = DllTVL_SMSAuthFn;
using DllTVL_SMSRunFn = HRESULT(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba,
                                BSTR DataIn, BSTR Jmeno, BSTR SMSKod, SHORT TimeOut,
                                SWInfoRec SWInfo, INT* ID_Podani, BSTR* Chyba, BSTR* Varovani,
                                BSTR* DataOut, BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                BSTR* Debug_XML_odpoved);
using DllTVL_SMSRunNonVisFn = DllTVL_SMSRunFn;
using DllTVL_SchrOperFn = HRESULT(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Operace,
                                  BSTR Identifikatory, BSTR SMSJmeno, BSTR SMSKod, SHORT TimeOut,
                                  SWInfoRec SWInfo, SHORT NonVis, INT* ID_Podani, BSTR* Chyba,
                                  BSTR* Varovani, BSTR* DataOut, BSTR* Debug_internal_warning,
                                  BSTR* Debug_XML_vyzva, BSTR* Debug_XML_odpoved);

// The ProgID under which the class registers.
inline constexpr const char16_t* kTVLDLLProgID = u"Tarvelo_Library.TVLDLL";
