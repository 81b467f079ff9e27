// The portal client library's front door: `RunOperation`, the COM class `TVLDLL` and the
// exported functions `DllTVL_*`, each of which makes a TVLDLL in process and calls its member.
#include "portal/module/TVLDLLUnit.h"

#include <climits>
#include <memory>
#include <new>
#include <string>

#include "portal/base/uMyFce.h"
#include "portal/exchange/TVLDLLForm.h"
#include "portal/text/Unicode.h"
#include "portal/text/text_case.h"

// C linkage keeps the DllTVL_ names unmangled, so callers that bind at run time find them by their
// plain names. Default visibility exports them even when the library is built with hidden symbols.
#define TARVELO_EXPORT extern "C" __attribute__((visibility("default")))

namespace tarvelo {

namespace {

// A null BSTR reads as an empty view; otherwise the length comes from SysStringLen, so embedded
// NUL characters stay in the text.
std::u16string_view View(BSTR value) {
  return value == nullptr ? std::u16string_view() : std::u16string_view(value, SysStringLen(value));
}

// Replace: frees the caller's [in, out] string and stores a new copy of `text`.
void Replace(BSTR& slot, std::u16string_view text) {
  // The old string is freed before the copy is made, so `text` must never view the slot's own
  // string; every caller passes a field of the form.
  SysFreeString(slot);
  slot = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// ReplaceWithWindows1250: `slot` replaced by `bytes` read as Windows-1250, converted straight
// into the new string; an empty string when a byte has no character there.
void ReplaceWithWindows1250(BSTR& slot, std::string_view bytes) {
  // A single-byte code page gives one UTF-16 unit per byte, so the new string is sized to the byte
  // count. Above INT_MAX / 2 bytes no string is made, and the slot is left null.
  SysFreeString(slot);
  slot = bytes.size() <= INT_MAX / 2 ? SysAllocStringLen(nullptr, static_cast<UINT>(bytes.size()))
                                     : nullptr;
  // The bytes are converted straight into the new buffer; when SingleByteToWide reports failure,
  // the filled string is dropped for an empty one.
  if (slot != nullptr && !SingleByteToWide(bytes, 1250, slot)) {
    SysFreeString(slot);
    slot = SysAllocString(u"");
  }
}

// Operate: RunOperation behind the checks of the COM boundary: every [in, out] pointer must
// be given (E_POINTER, nothing runs), and nothing but an HRESULT leaves.
HRESULT Operate(TOperationMode mode, BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR service,
                BSTR fileList, BSTR login, BSTR password, BSTR smsCode, SHORT TimeOut,
                const SWInfoRec& SWInfo, INT* ID_Podani, BSTR* Chyba, BSTR* Varovani, BSTR* DataOut,
                BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva, BSTR* Debug_XML_odpoved,
                bool hidden, BSTR mailboxOperation) {
  // Only the nine [in, out] pointers are checked; the [in] BSTRs may be null, since View reads a
  // null as empty. With E_POINTER no out value is touched.
  if (ZP_Cert_SN == nullptr || ZP_Cert_IDN == nullptr || ID_Podani == nullptr || Chyba == nullptr ||
      Varovani == nullptr || DataOut == nullptr || Debug_internal_warning == nullptr ||
      Debug_XML_vyzva == nullptr || Debug_XML_odpoved == nullptr) {
    return E_POINTER;
  }
  // An exception from the form or from an allocation stops here, so none reaches a COM or C
  // caller.
  try {
    int result = RunOperation(mode, ZP, *ZP_Cert_SN, *ZP_Cert_IDN, service, fileList, login,
                              password, smsCode, TimeOut, SWInfo, *ID_Podani, *Chyba, *Varovani,
                              *DataOut, *Debug_internal_warning, *Debug_XML_vyzva,
                              *Debug_XML_odpoved, hidden, mailboxOperation);
    // RunOperation gives 0 only when the dialog ended with mrOk; every other outcome becomes
    // S_FALSE.
    return result == 0 ? S_OK : S_FALSE;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace

// Fills a TfrmTVLDLL from the inputs, shows it modally, then writes every [in, out] value back
// from the form's fields. It returns 0 when the dialog ended with mrOk, else 1.
int RunOperation(TOperationMode mode, BSTR ZP, BSTR& ZP_Cert_SN, BSTR& ZP_Cert_IDN, BSTR service,
                 BSTR fileList, BSTR login, BSTR password, BSTR smsCode, SHORT TimeOut,
                 const SWInfoRec& SWInfo, INT& ID_Podani, BSTR& Chyba, BSTR& Varovani,
                 BSTR& DataOut, BSTR& Debug_internal_warning, BSTR& Debug_XML_vyzva,
                 BSTR& Debug_XML_odpoved, bool hidden, BSTR mailboxOperation) {
  // The dialog goes with this scope, however it is left.
  auto form = std::make_unique<TfrmTVLDLL>();

  // ZP is upper-cased but not trimmed, unlike the service and the login.
  form->FZP = UpperCase(View(ZP));
  // The caller's certificate values go in here and come back at the end from the same fields,
  // possibly changed by the form.
  form->FCertSN = std::u16string(View(ZP_Cert_SN));
  form->FCertIDN = std::u16string(View(ZP_Cert_IDN));
  form->FTimeOut = TimeOut;
  form->FSWInfo = {std::u16string(View(SWInfo.Nazev)), std::u16string(View(SWInfo.Verze)),
                   std::u16string(View(SWInfo.Vyrobce)), std::u16string(View(SWInfo.Helpline))};
  // The incoming Debug_XML_vyzva is handed to the form as FXMLVyzva, which goes back out unless
  // the form fills FXMLVyzvaBytes.
  form->FXMLVyzva = std::u16string(View(Debug_XML_vyzva));
  form->FNonVis = hidden;
  form->FOperace = std::u16string(View(mailboxOperation));
  form->FStartPending = true;

  // A field a mode does not set keeps the value TfrmTVLDLL starts with; the SMS modes clear the
  // fields they do not use.
  switch (mode) {
    case omRun:
      // Trimmed, then upper-cased: " run " becomes "RUN".
      form->FSluzba = UpperCase(Trim(View(service)));
      form->FDataIn = std::u16string(View(fileList));
      form->FSMS = false;
      break;
    case omSMSRun:
      form->FSluzba = UpperCase(Trim(View(service)));
      form->FDataIn = std::u16string(View(fileList));
      form->FSMS = true;
      form->FSMSLogin = Trim(View(login));
      // Only omSMSAuth sends a password; the SMS run modes send the login with the code.
      form->FPassword.clear();
      form->FSMSCode = Trim(View(smsCode));
      break;
    case omSMSAuth:
      // The service is fixed and no Sluzba or DataIn is read in this mode; SMSAuth passes none.
      form->FSluzba = u"AUTORIZACE";
      form->FDataIn.clear();
      form->FSMS = true;
      form->FSMSLogin = Trim(View(login));
      form->FPassword = std::u16string(View(password));  // sent exactly as given
      form->FSMSCode.clear();
      break;
    case omSchrOper:
      form->FSluzba = u"SCHRANKA_INTERNAL_BATCH";
      // Identifikatory arrives in fileList and becomes the data of the batch.
      form->FDataIn = std::u16string(View(fileList));
      // The SMS flag needs some non-blank text in login and code together. A login of two blanks
      // with an empty code gives false; a login "x" with no code gives true.
      form->FSMS = !Trim(std::u16string(View(login)) + std::u16string(View(smsCode))).empty();
      form->FSMSLogin = Trim(View(login));
      form->FPassword.clear();
      form->FSMSCode = Trim(View(smsCode));
      break;
  }

  // Any modal result besides mrOk counts as failure.
  const int result = form->ShowModal() == mrOk ? 0 : 1;

  // Results are written back on success and on failure alike, so the caller frees fresh strings in
  // both cases.
  Replace(Chyba, form->FChyba);
  Replace(DataOut, form->FDataOut);
  Replace(Varovani, form->FVarovani);
  Replace(Debug_internal_warning, form->FInternalWarning);
  // When the form kept the raw request bytes, they are decoded as Windows-1250 in preference to
  // the text field.
  if (!form->FXMLVyzvaBytes.empty()) {
    ReplaceWithWindows1250(Debug_XML_vyzva, form->FXMLVyzvaBytes);
  } else {
    Replace(Debug_XML_vyzva, form->FXMLVyzva);
  }
  Replace(Debug_XML_odpoved, form->FXMLOdpoved);
  ID_Podani = form->FIDPodani;
  // The certificate values are replaced last, from the fields that were seeded with the caller's
  // values.
  Replace(ZP_Cert_SN, form->FCertSN);
  Replace(ZP_Cert_IDN, form->FCertIDN);
  return result;
}

// Both identities return the same pointer, since ITVLDLL derives from IUnknown alone; AddRef runs
// before S_OK, so the caller owns a reference.
HRESULT STDMETHODCALLTYPE TVLDLL::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ITVLDLL) {
    *ppv = static_cast<ITVLDLL*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  // The pointer was cleared just above, so a failed query leaves no stale value behind.
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE TVLDLL::AddRef() {
  // Relaxed ordering is enough for an increment; the value returned is the count after it.
  return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG STDMETHODCALLTYPE TVLDLL::Release() {
  // acq_rel makes each thread's earlier writes to the object visible to the thread that deletes it
  // when the count reaches 0.
  ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  // The local copy is returned because the object may already be gone.
  return left;
}

HRESULT STDMETHODCALLTYPE TVLDLL::Run(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba,
                                      BSTR DataIn, SHORT TimeOut, SWInfoRec SWInfo, INT* ID_Podani,
                                      BSTR* Chyba, BSTR* Varovani, BSTR* DataOut,
                                      BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                      BSTR* Debug_XML_odpoved) {
  // No login, password or code, and hidden is false.
  return Operate(omRun, ZP, ZP_Cert_SN, ZP_Cert_IDN, Sluzba, DataIn, nullptr, nullptr, nullptr,
                 TimeOut, SWInfo, ID_Podani, Chyba, Varovani, DataOut, Debug_internal_warning,
                 Debug_XML_vyzva, Debug_XML_odpoved, false, nullptr);
}

// There is no state to prepare, so it succeeds without doing anything.
HRESULT STDMETHODCALLTYPE TVLDLL::Init() { return S_OK; }

HRESULT STDMETHODCALLTYPE TVLDLL::SMSAuth(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Jmeno,
                                          BSTR Heslo, SHORT TimeOut, SWInfoRec SWInfo,
                                          INT* ID_Podani, BSTR* Chyba, BSTR* Varovani,
                                          BSTR* DataOut, BSTR* Debug_internal_warning,
                                          BSTR* Debug_XML_vyzva, BSTR* Debug_XML_odpoved) {
  // Jmeno and Heslo fill the login and password slots; no service or data is passed.
  return Operate(omSMSAuth, ZP, ZP_Cert_SN, ZP_Cert_IDN, nullptr, nullptr, Jmeno, Heslo, nullptr,
                 TimeOut, SWInfo, ID_Podani, Chyba, Varovani, DataOut, Debug_internal_warning,
                 Debug_XML_vyzva, Debug_XML_odpoved, false, nullptr);
}

HRESULT STDMETHODCALLTYPE TVLDLL::SMSRun(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba,
                                         BSTR DataIn, BSTR Jmeno, BSTR SMSKod, SHORT TimeOut,
                                         SWInfoRec SWInfo, INT* ID_Podani, BSTR* Chyba,
                                         BSTR* Varovani, BSTR* DataOut,
                                         BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                         BSTR* Debug_XML_odpoved) {
  // Jmeno and SMSKod fill the login and code slots; the password slot stays null.
  return Operate(omSMSRun, ZP, ZP_Cert_SN, ZP_Cert_IDN, Sluzba, DataIn, Jmeno, nullptr, SMSKod,
                 TimeOut, SWInfo, ID_Podani, Chyba, Varovani, DataOut, Debug_internal_warning,
                 Debug_XML_vyzva, Debug_XML_odpoved, false, nullptr);
}

HRESULT STDMETHODCALLTYPE TVLDLL::RunNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN,
                                            BSTR Sluzba, BSTR DataIn, SHORT TimeOut,
                                            SWInfoRec SWInfo, INT* ID_Podani, BSTR* Chyba,
                                            BSTR* Varovani, BSTR* DataOut,
                                            BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                            BSTR* Debug_XML_odpoved) {
  // The same arguments as Run, with hidden set.
  return Operate(omRun, ZP, ZP_Cert_SN, ZP_Cert_IDN, Sluzba, DataIn, nullptr, nullptr, nullptr,
                 TimeOut, SWInfo, ID_Podani, Chyba, Varovani, DataOut, Debug_internal_warning,
                 Debug_XML_vyzva, Debug_XML_odpoved, true, nullptr);
}

HRESULT STDMETHODCALLTYPE TVLDLL::SMSAuthNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN,
                                                BSTR Jmeno, BSTR Heslo, SHORT TimeOut,
                                                SWInfoRec SWInfo, INT* ID_Podani, BSTR* Chyba,
                                                BSTR* Varovani, BSTR* DataOut,
                                                BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                                BSTR* Debug_XML_odpoved) {
  // The same arguments as SMSAuth, with hidden set.
  return Operate(omSMSAuth, ZP, ZP_Cert_SN, ZP_Cert_IDN, nullptr, nullptr, Jmeno, Heslo, nullptr,
                 TimeOut, SWInfo, ID_Podani, Chyba, Varovani, DataOut, Debug_internal_warning,
                 Debug_XML_vyzva, Debug_XML_odpoved, true, nullptr);
}

HRESULT STDMETHODCALLTYPE TVLDLL::SMSRunNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN,
                                               BSTR Sluzba, BSTR DataIn, BSTR Jmeno, BSTR SMSKod,
                                               SHORT TimeOut, SWInfoRec SWInfo, INT* ID_Podani,
                                               BSTR* Chyba, BSTR* Varovani, BSTR* DataOut,
                                               BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                               BSTR* Debug_XML_odpoved) {
  // The same arguments as SMSRun, with hidden set.
  return Operate(omSMSRun, ZP, ZP_Cert_SN, ZP_Cert_IDN, Sluzba, DataIn, Jmeno, nullptr, SMSKod,
                 TimeOut, SWInfo, ID_Podani, Chyba, Varovani, DataOut, Debug_internal_warning,
                 Debug_XML_vyzva, Debug_XML_odpoved, true, nullptr);
}

HRESULT STDMETHODCALLTYPE TVLDLL::SchrOper(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN,
                                           BSTR Operace, BSTR Identifikatory, BSTR SMSJmeno,
                                           BSTR SMSKod, SHORT TimeOut, SWInfoRec SWInfo,
                                           SHORT NonVis, INT* ID_Podani, BSTR* Chyba,
                                           BSTR* Varovani, BSTR* DataOut,
                                           BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                           BSTR* Debug_XML_odpoved) {
  // Identifikatory fills the data slot and Operace the operation slot, while SMSJmeno and SMSKod
  // fill login and code. Any nonzero NonVis sets hidden.
  return Operate(omSchrOper, ZP, ZP_Cert_SN, ZP_Cert_IDN, nullptr, Identifikatory, SMSJmeno,
                 nullptr, SMSKod, TimeOut, SWInfo, ID_Podani, Chyba, Varovani, DataOut,
                 Debug_internal_warning, Debug_XML_vyzva, Debug_XML_odpoved, NonVis != 0, Operace);
}

}  // namespace tarvelo

namespace {

// WithObject: makes a TVLDLL in process, calls `member` on it and frees it again.
template <typename Member>
HRESULT WithObject(Member&& member) {
  // nothrow new turns a failed allocation into E_OUTOFMEMORY before any out value is touched.
  tarvelo::TVLDLL* object = new (std::nothrow) tarvelo::TVLDLL();
  if (object == nullptr) return E_OUTOFMEMORY;
  // The member's HRESULT is returned as it is, including E_POINTER from the checks in Operate.
  HRESULT hr = member(*object);
  // Freed through Release, not delete, so the object's end follows its reference count.
  object->Release();
  return hr;
}

}  // namespace

TARVELO_EXPORT HRESULT DllTVL_Run(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba,
                                  BSTR DataIn, SHORT TimeOut, SWInfoRec SWInfo, INT* ID_Podani,
                                  BSTR* Chyba, BSTR* Varovani, BSTR* DataOut,
                                  BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                  BSTR* Debug_XML_odpoved) {
  // One object per call, so nothing carries over between calls; the lambda captures the arguments
  // by reference.
  return WithObject([&](tarvelo::TVLDLL& o) {
    return o.Run(ZP, ZP_Cert_SN, ZP_Cert_IDN, Sluzba, DataIn, TimeOut, SWInfo, ID_Podani, Chyba,
                 Varovani, DataOut, Debug_internal_warning, Debug_XML_vyzva, Debug_XML_odpoved);
  });
}

TARVELO_EXPORT HRESULT DllTVL_RunNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba,
                                        BSTR DataIn, SHORT TimeOut, SWInfoRec SWInfo,
                                        INT* ID_Podani, BSTR* Chyba, BSTR* Varovani, BSTR* DataOut,
                                        BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                        BSTR* Debug_XML_odpoved) {
  // The same wrapping as DllTVL_Run, for RunNonVis.
  return WithObject([&](tarvelo::TVLDLL& o) {
    return o.RunNonVis(ZP, ZP_Cert_SN, ZP_Cert_IDN, Sluzba, DataIn, TimeOut, SWInfo, ID_Podani,
                       Chyba, Varovani, DataOut, Debug_internal_warning, Debug_XML_vyzva,
                       Debug_XML_odpoved);
  });
}

TARVELO_EXPORT HRESULT DllTVL_SMSAuth(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Jmeno,
                                      BSTR Heslo, SHORT TimeOut, SWInfoRec SWInfo, INT* ID_Podani,
                                      BSTR* Chyba, BSTR* Varovani, BSTR* DataOut,
                                      BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                      BSTR* Debug_XML_odpoved) {
  // The same wrapping, for SMSAuth.
  return WithObject([&](tarvelo::TVLDLL& o) {
    return o.SMSAuth(ZP, ZP_Cert_SN, ZP_Cert_IDN, Jmeno, Heslo, TimeOut, SWInfo, ID_Podani, Chyba,
                     Varovani, DataOut, Debug_internal_warning, Debug_XML_vyzva, Debug_XML_odpoved);
  });
}

TARVELO_EXPORT HRESULT DllTVL_SMSAuthNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN,
                                            BSTR Jmeno, BSTR Heslo, SHORT TimeOut, SWInfoRec SWInfo,
                                            INT* ID_Podani, BSTR* Chyba, BSTR* Varovani,
                                            BSTR* DataOut, BSTR* Debug_internal_warning,
                                            BSTR* Debug_XML_vyzva, BSTR* Debug_XML_odpoved) {
  // The same wrapping, for SMSAuthNonVis.
  return WithObject([&](tarvelo::TVLDLL& o) {
    return o.SMSAuthNonVis(ZP, ZP_Cert_SN, ZP_Cert_IDN, Jmeno, Heslo, TimeOut, SWInfo, ID_Podani,
                           Chyba, Varovani, DataOut, Debug_internal_warning, Debug_XML_vyzva,
                           Debug_XML_odpoved);
  });
}

TARVELO_EXPORT HRESULT DllTVL_SMSRun(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Sluzba,
                                     BSTR DataIn, BSTR Jmeno, BSTR SMSKod, SHORT TimeOut,
                                     SWInfoRec SWInfo, INT* ID_Podani, BSTR* Chyba, BSTR* Varovani,
                                     BSTR* DataOut, BSTR* Debug_internal_warning,
                                     BSTR* Debug_XML_vyzva, BSTR* Debug_XML_odpoved) {
  // The same wrapping, for SMSRun.
  return WithObject([&](tarvelo::TVLDLL& o) {
    return o.SMSRun(ZP, ZP_Cert_SN, ZP_Cert_IDN, Sluzba, DataIn, Jmeno, SMSKod, TimeOut, SWInfo,
                    ID_Podani, Chyba, Varovani, DataOut, Debug_internal_warning, Debug_XML_vyzva,
                    Debug_XML_odpoved);
  });
}

TARVELO_EXPORT HRESULT DllTVL_SMSRunNonVis(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN,
                                           BSTR Sluzba, BSTR DataIn, BSTR Jmeno, BSTR SMSKod,
                                           SHORT TimeOut, SWInfoRec SWInfo, INT* ID_Podani,
                                           BSTR* Chyba, BSTR* Varovani, BSTR* DataOut,
                                           BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                           BSTR* Debug_XML_odpoved) {
  // The same wrapping, for SMSRunNonVis.
  return WithObject([&](tarvelo::TVLDLL& o) {
    return o.SMSRunNonVis(ZP, ZP_Cert_SN, ZP_Cert_IDN, Sluzba, DataIn, Jmeno, SMSKod, TimeOut,
                          SWInfo, ID_Podani, Chyba, Varovani, DataOut, Debug_internal_warning,
                          Debug_XML_vyzva, Debug_XML_odpoved);
  });
}

TARVELO_EXPORT HRESULT DllTVL_SchrOper(BSTR ZP, BSTR* ZP_Cert_SN, BSTR* ZP_Cert_IDN, BSTR Operace,
                                       BSTR Identifikatory, BSTR SMSJmeno, BSTR SMSKod,
                                       SHORT TimeOut, SWInfoRec SWInfo, SHORT NonVis,
                                       INT* ID_Podani, BSTR* Chyba, BSTR* Varovani, BSTR* DataOut,
                                       BSTR* Debug_internal_warning, BSTR* Debug_XML_vyzva,
                                       BSTR* Debug_XML_odpoved) {
  // NonVis passes through as a SHORT; SchrOper turns any nonzero value into hidden.
  return WithObject([&](tarvelo::TVLDLL& o) {
    return o.SchrOper(ZP, ZP_Cert_SN, ZP_Cert_IDN, Operace, Identifikatory, SMSJmeno, SMSKod,
                      TimeOut, SWInfo, NonVis, ID_Podani, Chyba, Varovani, DataOut,
                      Debug_internal_warning, Debug_XML_vyzva, Debug_XML_odpoved);
  });
}
