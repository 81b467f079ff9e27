// The portal client library's front door: the COM class `TVLDLL`, the routine `RunOperation`
// that every operation ends in, and the module's entry points (exported, see TVLDLLUnit.cpp).
#pragma once

#include <atomic>

#include "platform/com/module.h"
#include "portal/interface/ITVLDLL.h"

namespace tarvelo {

// TOperationMode: what one exchange does.
enum TOperationMode : int {
  omRun = 0,       // a filing signed with the user's certificate
  omSMSRun = 1,    // a filing authenticated by an SMS code
  omSMSAuth = 2,   // a request for an SMS code
  omSchrOper = 3,  // a mailbox operation
};

// RunOperation: runs one exchange in a new modal dialog and copies its results into the
// caller's [in, out] parameters (each freed and replaced by a new BSTR, also on failure).
// Returns 0 when the exchange ended normally, 1 otherwise. Every pointer must be valid; the
// dialog is freed however the call ends.
int RunOperation(TOperationMode mode, BSTR ZP, BSTR& ZP_Cert_SN, BSTR& ZP_Cert_IDN, BSTR service,
                 BSTR fileList, BSTR login, BSTR password, BSTR smsCode, SHORT TimeOut,
                 const SWInfoRec& SWInfo, INT& ID_Podani, BSTR& Chyba, BSTR& Varovani,
                 BSTR& DataOut, BSTR& Debug_internal_warning, BSTR& Debug_XML_vyzva,
                 BSTR& Debug_XML_odpoved, bool hidden, BSTR mailboxOperation);

// The module's lock count: live TVLDLL objects, factories and server locks.
platform::com::ModuleLockCount& TarveloModule();

// TVLDLL: the COM class; every member is RunOperation with its mode and fixed arguments. A
// member returns S_OK or S_FALSE from the exchange, E_POINTER when an [in, out] pointer is
// null (nothing runs then), and E_OUTOFMEMORY or E_UNEXPECTED when the dialog could not be
// made or run.
class TVLDLL final : public ITVLDLL {
 public:
  TVLDLL() : lock_(TarveloModule()) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Run(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba,
                                BSTR DataIn, SHORT TimeOut, SWInfoRec SWInfo, INT* ID_Podani,
                                BSTR* Chyba, BSTR* Varovani, BSTR* DataOut,
                                BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                BSTR* Debug_XML_odpoved) override;
  HRESULT STDMETHODCALLTYPE Init() override;
  HRESULT STDMETHODCALLTYPE SMSAuth(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Jmeno,
                                    BSTR Heslo, SHORT TimeOut, SWInfoRec SWInfo, INT* ID_Podani,
                                    BSTR* Chyba, BSTR* Varovani, BSTR* DataOut,
                                    BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                    BSTR* Debug_XML_odpoved) override;
  HRESULT STDMETHODCALLTYPE SMSRun(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba,
                                   BSTR DataIn, BSTR Jmeno, BSTR SMSKod, SHORT TimeOut,
                                   SWInfoRec SWInfo, INT* ID_Podani, BSTR* Chyba, BSTR* Varovani,
                                   BSTR* DataOut, BSTR* Debug_internal_warning,
                                   BSTR* Debug_XML_vyzva, BSTR* Debug_XML_odpoved) override;
  HRESULT STDMETHODCALLTYPE RunNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba,
                                      BSTR DataIn, SHORT TimeOut, SWInfoRec SWInfo, INT* ID_Podani,
                                      BSTR* Chyba, BSTR* Varovani, BSTR* DataOut,
                                      BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                      BSTR* Debug_XML_odpoved) override;
  HRESULT STDMETHODCALLTYPE SMSAuthNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Jmeno,
                                          BSTR Heslo, SHORT TimeOut, SWInfoRec SWInfo,
                                          INT* ID_Podani, BSTR* Chyba, BSTR* Varovani,
                                          BSTR* DataOut, BSTR* Debug_internal_warning,
                                          BSTR* Debug_XML_vyzva, BSTR* Debug_XML_odpoved) override;
  HRESULT STDMETHODCALLTYPE SMSRunNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba,
                                         BSTR DataIn, BSTR Jmeno, BSTR SMSKod, SHORT TimeOut,
                                         SWInfoRec SWInfo, INT* ID_Podani, BSTR* Chyba,
                                         BSTR* Varovani, BSTR* DataOut,
                                         BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                         BSTR* Debug_XML_odpoved) override;
  HRESULT STDMETHODCALLTYPE SchrOper(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Operace,
                                     BSTR Identifikatory, BSTR SMSJmeno, BSTR SMSKod, SHORT TimeOut,
                                     SWInfoRec SWInfo, SHORT NonVis, INT* ID_Podani, BSTR* Chyba,
                                     BSTR* Varovani, BSTR* DataOut, BSTR* Debug_internal_warning,
                                     BSTR* Debug_XML_vyzva, BSTR* Debug_XML_odpoved) override;

 private:
  ~TVLDLL() = default;

  platform::com::ModuleLock lock_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace tarvelo
