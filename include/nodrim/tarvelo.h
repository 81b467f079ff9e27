/* tarvelo.h: the portal client library (libTarvelo.so) for C and C++ callers: its identities,
   the software description SWInfoRec, ITVLDLL as a vtable struct in its slot order and the
   exported DllTVL_* functions. Each returns S_OK when the exchange ended normally and S_FALSE
   otherwise; the [in, out] BSTR results are freed and replaced by the library, and the caller
   frees what they hold at the end. Link libTarvelo.so and libnodrim_platform.so (pkg-config
   nodrim), or create TVLDLL through COM ("Tarvelo_Library.TVLDLL") once it is registered. */
#ifndef TARVELO_H
#define TARVELO_H

#include "nodrim_platform.h"

/* Type library Tarvelo_Library 3.0, locale 0x409. */
NODRIM_IDENTITY GUID LIBID_Tarvelo_Library = {
    0xB2036E86, 0x9742, 0x45D8, {0xBE, 0xF7, 0xDF, 0xF0, 0x26, 0x4B, 0x36, 0x08}};
NODRIM_IDENTITY IID IID_ITVLDLL = {
    0xFECB6B1F, 0x302E, 0x4E9D, {0xA4, 0x72, 0x11, 0x09, 0x1D, 0xB6, 0x9A, 0x9E}};
NODRIM_IDENTITY CLSID CLSID_TVLDLL = {
    0x1C5A5C35, 0x1409, 0x40C5, {0x8E, 0xDF, 0x40, 0xAC, 0x69, 0x13, 0xE7, 0x94}};
NODRIM_IDENTITY GUID GUID_SWInfoRec = {
    0xBB9BC250, 0x1320, 0x4AC4, {0xA5, 0x57, 0x20, 0x15, 0xE3, 0xDE, 0xF0, 0x0E}};

/* SWInfoRec: the calling software's description, written into the request. Passed by value; the
   strings stay the caller's. */
typedef struct SWInfoRec {
  BSTR Nazev;
  BSTR Verze;
  BSTR Vyrobce;
  BSTR Helpline;
} SWInfoRec;

/* The results every operation ends with. */
#define TARVELO_RESULTS                                                                       \
  INT *ID_Podani, BSTR *Chyba, BSTR *Varovani, BSTR *DataOut, BSTR *Debug_internal_warning, \
      BSTR *Debug_XML_vyzva, BSTR *Debug_XML_odpoved

typedef struct ITVLDLL ITVLDLL;
typedef struct ITVLDLLVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ITVLDLL* This, REFIID riid, void** ppvObject);
  ULONG(STDMETHODCALLTYPE* AddRef)(ITVLDLL* This);
  ULONG(STDMETHODCALLTYPE* Release)(ITVLDLL* This);
  HRESULT(STDMETHODCALLTYPE* Run)(ITVLDLL* This, BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN,
                                  BSTR Sluzba, BSTR DataIn, SHORT TimeOut, SWInfoRec SWInfo,
                                  TARVELO_RESULTS);
  HRESULT(STDMETHODCALLTYPE* Init)(ITVLDLL* This);
  HRESULT(STDMETHODCALLTYPE* SMSAuth)(ITVLDLL* This, BSTR ZP, BSTR* ZP_Cert_SN,
                                      BSTR* ZP_Cert_IDN, BSTR Jmeno, BSTR Heslo, SHORT TimeOut,
                                      SWInfoRec SWInfo, TARVELO_RESULTS);
  HRESULT(STDMETHODCALLTYPE* SMSRun)(ITVLDLL* This, BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN,
                                     BSTR Sluzba, BSTR DataIn, BSTR Jmeno, BSTR SMSKod,
                                     SHORT TimeOut, SWInfoRec SWInfo, TARVELO_RESULTS);
  HRESULT(STDMETHODCALLTYPE* RunNonVis)(ITVLDLL* This, BSTR ZP, BSTR* ZP_Cert_SN,
                                        BSTR* ZP_Cert_IDN, BSTR Sluzba, BSTR DataIn,
                                        SHORT TimeOut, SWInfoRec SWInfo, TARVELO_RESULTS);
  HRESULT(STDMETHODCALLTYPE* SMSAuthNonVis)(ITVLDLL* This, BSTR ZP, BSTR* ZP_Cert_SN,
                                            BSTR* ZP_Cert_IDN, BSTR Jmeno, BSTR Heslo,
                                            SHORT TimeOut, SWInfoRec SWInfo, TARVELO_RESULTS);
  HRESULT(STDMETHODCALLTYPE* SMSRunNonVis)(ITVLDLL* This, BSTR ZP, BSTR* ZP_Cert_SN,
                                           BSTR* ZP_Cert_IDN, BSTR Sluzba, BSTR DataIn,
                                           BSTR Jmeno, BSTR SMSKod, SHORT TimeOut,
                                           SWInfoRec SWInfo, TARVELO_RESULTS);
  HRESULT(STDMETHODCALLTYPE* SchrOper)(ITVLDLL* This, BSTR ZP, BSTR* ZP_Cert_SN,
                                       BSTR* ZP_Cert_IDN, BSTR Operace, BSTR Identifikatory,
                                       BSTR SMSJmeno, BSTR SMSKod, SHORT TimeOut,
                                       SWInfoRec SWInfo, SHORT NonVis, TARVELO_RESULTS);
} ITVLDLLVtbl;
struct ITVLDLL {
  const ITVLDLLVtbl* lpVtbl;
};

NODRIM_BEGIN_C

/* The exported functions: the parameters of the member of the same name, without the object. */
HRESULT WINAPI DllTVL_Run(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba, BSTR DataIn,
                          SHORT TimeOut, SWInfoRec SWInfo, TARVELO_RESULTS);
HRESULT WINAPI DllTVL_RunNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba,
                                BSTR DataIn, SHORT TimeOut, SWInfoRec SWInfo, TARVELO_RESULTS);
HRESULT WINAPI DllTVL_SMSAuth(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Jmeno,
                              BSTR Heslo, SHORT TimeOut, SWInfoRec SWInfo, TARVELO_RESULTS);
HRESULT WINAPI DllTVL_SMSAuthNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Jmeno,
                                    BSTR Heslo, SHORT TimeOut, SWInfoRec SWInfo,
                                    TARVELO_RESULTS);
HRESULT WINAPI DllTVL_SMSRun(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba,
                             BSTR DataIn, BSTR Jmeno, BSTR SMSKod, SHORT TimeOut,
                             SWInfoRec SWInfo, TARVELO_RESULTS);
HRESULT WINAPI DllTVL_SMSRunNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba,
                                   BSTR DataIn, BSTR Jmeno, BSTR SMSKod, SHORT TimeOut,
                                   SWInfoRec SWInfo, TARVELO_RESULTS);
HRESULT WINAPI DllTVL_SchrOper(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Operace,
                               BSTR Identifikatory, BSTR SMSJmeno, BSTR SMSKod, SHORT TimeOut,
                               SWInfoRec SWInfo, SHORT NonVis, TARVELO_RESULTS);

NODRIM_END_C

#endif /* TARVELO_H */
