// Choosing and showing certificates: the selection and view dialogs with their titles and
// prompts, the defaults chosen by the user, the show members, the lookup by issuer and serial
// number and the LastCert...Pem puts.
#include "crypto/certs/cert_selection.h"

#include <mutex>

#include "crypto/certs/cert_codec.h"
#include "crypto/certs/cert_dialogs.h"
#include "crypto/certs/cert_roles.h"
#include "crypto/certs/cert_text.h"
#include "crypto/certs/default_certs.h"
#include "crypto/certs/error_record.h"
#include "crypto/engine/ansi_text.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/message_table.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/text_format.h"
#include "platform/crypt/name_string.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/text/code_page.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/display.h"
#include "platform/ui/ui_library.h"
#include "platform/ui/window_types.h"

namespace vardec::certs {

bool SelectCertificateFilter(const platform::crypt::CertContext* cert, DWORD role) {
  return IsCertUsableForRole(cert, role);
}

bool LoadCertDialogs() {
  // `loaded` is shared by every call. When windows are unavailable it is returned unchanged
  // without trying, so a later call on a thread with windows can still load.
  static std::once_flag once;
  static bool loaded = false;
  if (!platform::ui::WindowsAvailable()) return loaded;
  // call_once makes a failed load final: no later call retries it, and `loaded` stays false for
  // the process.
  std::call_once(once, [] {
    // This function's own address locates the module, so the library is looked for beside it.
    auto library = platform::ui::LoadUiLibrary(reinterpret_cast<const void*>(&LoadCertDialogs),
                                               kCryptoUiLibrary);
    if (!library) return;
    using DialogsFn = platform::ui::DialogService*();
    auto* entry = library->Entry<DialogsFn>(kCryptoUiDialogsEntry);
    platform::ui::DialogService* service = entry != nullptr ? entry() : nullptr;
    // When the library lacks the entry, or the entry gives null, nothing is registered and
    // `loaded` stays false.
    if (service == nullptr) return;
    // One service answers both dialog kinds.
    platform::ui::RegisterDialogService(kSelectCertificateDialog, service);
    platform::ui::RegisterDialogService(kViewCertificateDialog, service);
    loaded = true;
  });
  return loaded;
}

namespace {

// Selection titles and prompts by role: one and several (0: none); data, in one place.
struct SelectTexts {
  DWORD role;
  bool counts_slots;  // several = at least two signature slots, else two receivers
  // Message ids. The several pair is used only when title_several is nonzero and Several holds for
  // the row's counter.
  int title_one, prompt_one, title_several, prompt_several;
};
// Each role has at most one row. A role missing here, such as vdCertTimeStampSignature, makes
// SelectCertificateDlg return false without a dialog.
constexpr SelectTexts kSelectTexts[] = {
    {vdCertSenderSignature, true, kMsgDefaultSenderSignatureCertCaption,
     kMsgChooseSenderSignatureCertPrompt, kMsgDefaultSenderSignatureCertNumberedCaption,
     kMsgChooseSenderSignatureCertNumberedPrompt},
    {vdCertSenderKeyExchange, true, kMsgDefaultSenderKeyExchangeCertCaption,
     kMsgChooseSenderKeyExchangeCertPrompt, 0, 0},
    {vdCertReceiverKeyExchange, false, kMsgDefaultReceiverKeyExchangeCertCaption,
     kMsgChooseReceiverKeyExchangeCertPrompt, kMsgDefaultReceiverKeyExchangeCertNumberedCaption,
     kMsgChooseReceiverKeyExchangeCertNumberedPrompt},
    {vdCertSenderAuthentication, true, kMsgDefaultSenderAuthenticationCertCaption,
     kMsgChooseSenderAuthenticationCertPrompt, kMsgDefaultSenderAuthenticationCertNumberedCaption,
     kMsgChooseSenderAuthenticationCertNumberedPrompt},
    {vdCertTimeStampingAuthority, true, kMsgTimeStampingAuthorityCertCaption,
     kMsgChooseTimeStampingAuthorityCertPrompt, 0, 0},
};

// View titles by role: one and several (0: none).
struct ViewTitle {
  DWORD role;
  bool counts_slots;
  int one, several;
};
// Rows match the role value exactly, so the default forms carry vdCertDefault. A role without a
// row leaves the view request's caption unset.
constexpr ViewTitle kViewTitles[] = {
    {vdCertSenderSignature, true, kMsgSenderSignatureCertCaption,
     kMsgSenderSignatureCertNumberedCaption},
    {vdCertSenderKeyExchange, true, kMsgSenderKeyExchangeCertCaption, 0},
    {vdCertReceiverKeyExchange, false, kMsgReceiverKeyExchangeCertCaption,
     kMsgReceiverKeyExchangeCertNumberedCaption},
    {vdCertTimeStampSignature, true, kMsgTimeStampSignatureCertCaption,
     kMsgTimeStampSignatureCertNumberedCaption},
    {vdCertSenderSignature | vdCertDefault, true, kMsgDefaultSenderSignatureCertCaption,
     kMsgDefaultSenderSignatureCertNumberedCaption},
    {vdCertSenderKeyExchange | vdCertDefault, true, kMsgDefaultSenderKeyExchangeCertCaption, 0},
    {vdCertReceiverKeyExchange | vdCertDefault, false, kMsgDefaultReceiverKeyExchangeCertCaption,
     kMsgDefaultReceiverKeyExchangeCertNumberedCaption},
    {vdCertSenderAuthentication | vdCertDefault, true, kMsgDefaultSenderAuthenticationCertCaption,
     kMsgDefaultSenderAuthenticationCertNumberedCaption},
    {vdCertTimeStampingAuthority, true, kMsgTimeStampingAuthorityCertCaption, 0},
};

// The number the view reports for an absent certificate, by role.
struct MissingView {
  DWORD role;
  LONG number;
};
// Used only when no certificate is given. vdCertNone, which ShowCertPem passes, gives the
// invalid-parameter number, and a role without a row gives the internal-error number.
constexpr MissingView kMissingView[] = {
    {vdCertNone, kMsgInvalidParameter},
    {vdCertSenderSignature, kMsgSenderSignatureCertNotSet},
    {vdCertSenderKeyExchange, kMsgSenderKeyExchangeCertNotSet},
    {vdCertReceiverKeyExchange, kMsgReceiverKeyExchangeCertNotSet},
    {vdCertTimeStampSignature, kMsgTimeStampSignatureCertNotSet},
    {vdCertSenderSignature | vdCertDefault, kMsgDefaultSenderSignatureCertNotSet},
    {vdCertSenderKeyExchange | vdCertDefault, kMsgDefaultSenderKeyExchangeCertNotSet},
    {vdCertReceiverKeyExchange | vdCertDefault, kMsgDefaultReceiverKeyExchangeCertNotSet},
    {vdCertSenderAuthentication | vdCertDefault, kMsgDefaultSenderAuthenticationCertNotSet},
    {vdCertTimeStampingAuthority, kMsgTimeStampingAuthorityCertNotSet},
};

// The not-set number of the roles a default is chosen for.
LONG NotSetNumber(DWORD role) {
  // These are the roles ChooseDefaultCert is reached with. Any other role gives the internal-error
  // number as its starting result.
  switch (role) {
    case vdCertSenderSignature:
      return kMsgDefaultSenderSignatureCertNotSet;
    case vdCertSenderKeyExchange:
      return kMsgDefaultSenderKeyExchangeCertNotSet;
    case vdCertReceiverKeyExchange:
      return kMsgDefaultReceiverKeyExchangeCertNotSet;
    case vdCertSenderAuthentication:
      return kMsgDefaultSenderAuthenticationCertNotSet;
    case vdCertTimeStampingAuthority:
      return kMsgTimeStampingAuthorityCertNotSet;
    default:
      return kMsgInternalError;
  }
}

}  // namespace

namespace {

// LangText: text `id` of the engine's language, "%d" filled with index + 1 when `numbered`.
std::u16string LangText(const CCryptoContext& engine, int id, bool numbered, LONG index) {
  std::u16string text;
  // Each language has its own block of ids: the engine's language number times kLanguageBlock is
  // added to `id`, so language 0 uses `id` itself.
  LoadLangString(static_cast<UINT>(id + vardec::kLanguageBlock * engine.CfgLanguageNumber), &text);
  // `index` counts from zero but is shown from one: index 0 fills "%d" with 1.
  if (numbered) text = vardec::FormatText(text, static_cast<int>(index + 1));
  return text;
}

bool Several(const CCryptoContext& engine, bool counts_slots) {
  // Roles counting slots look at the signature slots, the receiver role at the receiver
  // certificates; two or more pick the numbered texts.
  return counts_slots ? engine.signatureSlots.size() >= 2 : engine.receiverCerts.size() >= 2;
}

}  // namespace

bool SelectCertificateDlg(CCryptoContext& engine, const CertStoreRef& store, CertContextRef* out,
                          DWORD role, LONG index) {
  const SelectTexts* texts = nullptr;
  // No break: the last row with exactly this role wins. Each role appears once, so that is its
  // only row.
  for (const auto& row : kSelectTexts) {
    if (row.role == role) texts = &row;
  }
  // A null store, a null `out` or an unlisted role gives false before any dialog is attempted.
  if (!store || out == nullptr || texts == nullptr) return false;
  // The result is ignored because ShowDialog may still be answered by a scripted responder when
  // the library is not loaded.
  vardec::certs::LoadCertDialogs();
  platform::ui::DialogRequest request;
  request.kind = std::string(vardec::certs::kSelectCertificateDialog);
  // A role with no numbered texts always gets its single title and prompt, however many slots
  // there are.
  const bool several = texts->title_several != 0 && Several(engine, texts->counts_slots);
  request.caption =
      LangText(engine, several ? texts->title_several : texts->title_one, several, index);
  request.text =
      LangText(engine, several ? texts->prompt_several : texts->prompt_one, several, index);
  vardec::certs::SelectCertificateDetails details;
  // The filter: only the certificates that may serve in the role are offered.
  for (const auto& cert : store->Certificates()) {
    // The list is filtered before the request, so the answer's index refers to this filtered list,
    // not to the store's order.
    if (vardec::certs::SelectCertificateFilter(cert.get(), role)) {
      details.certificates.push_back(cert);
    }
  }
  request.details = details;
  const platform::ui::DialogAnswer answer = platform::ui::ShowDialog(request);
  // Any result other than IDOK, a cancel for instance, gives false and leaves *out as it was.
  if (answer.result != IDOK) return false;
  const auto* choice = std::any_cast<vardec::certs::SelectCertificateChoice>(&answer.details);
  // An answer with no choice in its details, or an index past the filtered list, gives false.
  if (choice == nullptr || choice->index >= details.certificates.size()) return false;
  *out = details.certificates[choice->index];
  return true;
}

LONG ChooseDefaultCert(CCryptoContext& engine, DWORD role, LONG index) {
  // The receiver role chooses from the address book and every other role from the My store. A
  // store that fails to open makes the dialog return false.
  const CertStoreRef& store =
      role == vdCertReceiverKeyExchange ? engine.OpenAddressBookStore() : engine.OpenMyStore();
  CertContextRef chosen;
  // The not-set number stands when the dialog is refused, is cancelled or gives nothing, or when
  // saving the choice fails.
  LONG result = NotSetNumber(role);
  if (SelectCertificateDlg(engine, store, &chosen, role, index) &&
      SaveDefaultCert(engine, chosen, role, index) == 0) {
    result = 0;
  }
  // Record is called with every outcome, 0 included.
  return Record(engine, result);
}

LONG ViewCertificateDlg(CCryptoContext& engine, const CertContextRef& cert, DWORD role,
                        LONG index) {
  // Without a certificate no dialog is attempted; the role's missing number is returned as it is,
  // without Record.
  if (!cert) {
    for (const auto& row : kMissingView) {
      if (row.role == role) return row.number;
    }
    return kMsgInternalError;
  }
  vardec::certs::LoadCertDialogs();
  platform::ui::DialogRequest request;
  request.kind = std::string(vardec::certs::kViewCertificateDialog);
  for (const auto& row : kViewTitles) {
    if (row.role != role) continue;
    const bool several = row.several != 0 && Several(engine, row.counts_slots);
    // The caption is only set for a role listed in kViewTitles.
    request.caption = LangText(engine, several ? row.several : row.one, several, index);
  }
  // The chain is left empty here; CfgShowCert is passed through for the dialog to interpret.
  request.details = vardec::certs::ViewCertificateDetails{cert, engine.CfgShowCert, {}};
  // What the user did in the dialog is not reported; only that no dialog could be shown.
  const platform::ui::DialogAnswer answer = platform::ui::ShowDialog(request);
  // A result of 0 means no dialog could be shown. Any other result, OK or cancel alike, counts as
  // success.
  return answer.result == 0 ? kMsgGraphicalInterfaceUnsupported : kMsgSuccess;
}

LONG ViewCertificateDer(CCryptoContext& engine, const BYTE* der, DWORD length, DWORD role) {
  // A null `der` gives a null certificate, so the view reports the role's missing number.
  CertContextRef cert =
      der == nullptr ? nullptr : platform::crypt::CertContext::FromDer(std::span(der, length));
  return ViewCertificateDlg(engine, cert, role, 0);
}

LONG ViewCertificateBase64(CCryptoContext& engine, std::u16string_view text, DWORD role) {
  // The empty check comes before any conversion or decoding.
  if (text.empty()) return kMsgEmptyString;
  std::vector<BYTE> der;
  // As every PEM text: a character the ANSI code page lacks becomes its default character.
  std::string ansi;
  if (const LONG e = vardec::ToAnsiText(text, &ansi)) return e;
  const LONG decoded = vardec::certs::DecodeCertBase64(ansi, &der);
  // The decoder's number is returned unchanged and no dialog is attempted.
  if (decoded != 0) return decoded;
  return ViewCertificateDer(engine, der.data(), static_cast<DWORD>(der.size()), role);
}

LONG ViewDefaultCert(CCryptoContext& engine, DWORD role, LONG index) {
  LONG number = 0;
  CertContextRef cert = LoadDefaultCert(engine, &number, role, index);
  // LoadDefaultCert's number is passed through when no default could be loaded.
  if (!cert) return number;
  return ViewCertificateDlg(engine, cert, role, index);
}

LONG ShowDefaultCert(CCryptoContext& engine, DWORD role, LONG index) {
  // Only this path records the result; ViewDefaultCert alone does not.
  return Record(engine, ViewDefaultCert(engine, role, index));
}

LONG ShowLastCert(CCryptoContext& engine, const CertContextRef& cert, DWORD role, LONG index) {
  // lastError is cleared first and set only on failure, so a successful view leaves it clear.
  engine.lastError.Clear();
  const LONG result = ViewCertificateDlg(engine, cert, role, index);
  if (result != 0) engine.lastError.Set(result, 0);
  return result;
}

LONG FindCertByIssuerAndSN(CCryptoContext& engine, std::u16string_view issuer,
                           std::u16string_view serial, DWORD role) {
  // The role's last certificate goes first, whatever the outcome.
  if (role == vdCertSenderSignature) {
    // The signature and receiver roles release only the current slot's or receiver's certificate,
    // as a range one wide. Any other role releases nothing here.
    engine.ReleaseLastCerts(vdCertSenderSignature, engine.currentSlot, engine.currentSlot + 1,
                            false);
  } else if (role == vdCertSenderKeyExchange) {
    engine.ReleaseLastCerts(vdCertSenderKeyExchange, 0, -1, false);
  } else if (role == vdCertReceiverKeyExchange) {
    engine.ReleaseLastCerts(vdCertReceiverKeyExchange, engine.currentReceiver,
                            engine.currentReceiver + 1, false);
  }
  // This check comes after the release, so an empty issuer or serial still leaves the role without
  // its last certificate.
  if (issuer.empty() || serial.empty()) return Record(engine, kMsgEmptyString);
  // The issuer as an encoded name (the OID form, which takes X.500 keys and dotted OIDs too),
  // after a round through the ANSI code page as the platform's A call would see it.
  bool converted = true;
  const std::string issuer_ansi = platform::text::FromUtf16(issuer, CP_ACP, &converted);
  // A character the ANSI code page cannot represent clears `converted` and stops the search before
  // any store is opened.
  if (!converted) return Record(engine, kMsgStringConversionError);
  const std::u16string issuer_text = platform::text::ToUtf16(issuer_ansi, CP_ACP);
  auto name_der = platform::crypt::StringToName(issuer_text);
  // Both a string that gives no encoded name and DER that does not parse back as a name report an
  // invalid issuer.
  if (!name_der) return Record(engine, kMsgInvalidIssuerName);
  const unsigned char* p = name_der->data();
  platform::crypt::X509NamePtr name(
      d2i_X509_NAME(nullptr, &p, static_cast<long>(name_der->size())));
  if (!name) return Record(engine, kMsgInvalidIssuerName);
  std::string digits = platform::text::FromUtf16(serial, CP_ACP);
  DWORD count = 0;
  // The first call, with no output buffer, only sets `count` to the number of bytes the digits
  // give.
  HexToBytes(&digits, nullptr, &count, false);
  std::vector<BYTE> serial_le(count);
  // Least significant byte first, the platform's order of serial numbers.
  const bool have_serial = count != 0 && HexToBytes(&digits, serial_le.data(), &count, true);
  auto find = [&](const CertStoreRef& store) -> CertContextRef {
    // A null store or an unusable serial finds nothing, so the role's not-found number follows.
    if (!store || !have_serial) return nullptr;
    return store->FindByIssuerAndSerial(name.get(), serial_le);
  };
  switch (role) {
    case vdCertSenderSignature: {
      // OpenMyStore's result decides the error, and the search then reads engine.myStore.
      if (!engine.OpenMyStore()) return Record(engine, kMsgMyStoreOpenFailed);
      CertContextRef found = find(engine.myStore);
      if (!found) return Record(engine, kMsgSenderSignatureCertNotFound);
      // An unusable signature certificate triggers a second release over a range starting at slot
      // 0, and nothing is stored.
      if (!IsCertUsableForRole(found.get(), role)) {
        engine.ReleaseLastCerts(vdCertSenderSignature, 0, -1, false);
        return Record(engine, kMsgSenderSignatureCertInvalid);
      }
      engine.CurrentSlot().signingCert = found;
      return Record(engine, 0);
    }
    case vdCertSenderKeyExchange: {
      if (!engine.OpenMyStore()) return Record(engine, kMsgMyStoreOpenFailed);
      CertContextRef found = find(engine.myStore);
      if (!found) return Record(engine, kMsgSenderKeyExchangeCertNotFound);
      // An unusable key exchange certificate is not stored. The earlier release already cleared
      // the old one.
      if (!IsCertUsableForRole(found.get(), role))
        return Record(engine, kMsgSenderKeyExchangeCertInvalid);
      engine.senderKeyExchangeCert = found;
      return Record(engine, 0);
    }
    case vdCertReceiverKeyExchange: {
      // The receiver role searches the My store, then the address book, then the memory store, and
      // the first hit wins.
      CertContextRef found = find(engine.OpenMyStore());
      if (!found) found = find(engine.OpenAddressBookStore());
      if (!found) found = find(engine.memoryStore);
      if (!found) return Record(engine, kMsgReceiverKeyExchangeCertNotFound);
      // Receivers need no private key, so only the validity period is checked, not
      // IsCertUsableForRole.
      if (CertTimeCheck(found.get()) != 0)
        return Record(engine, kMsgReceiverKeyExchangeCertInvalid);
      // The found certificate replaces the current receiver's entry.
      engine.receiverCerts[engine.currentReceiver] = found;
      return Record(engine, 0);
    }
    default:
      return Record(engine, kMsgInternalError);
  }
}

LONG SetDefaultCertSenderSignature(CCryptoContext& engine) {
  // Per-slot roles use the current slot and the receiver role uses the current receiver. The
  // sender key exchange and TSA roles always use index 0.
  return ChooseDefaultCert(engine, vdCertSenderSignature, engine.currentSlot);
}
LONG SetDefaultCertSenderKeyExchange(CCryptoContext& engine) {
  return ChooseDefaultCert(engine, vdCertSenderKeyExchange, 0);
}
LONG SetDefaultCertReceiverKeyExchange(CCryptoContext& engine) {
  return ChooseDefaultCert(engine, vdCertReceiverKeyExchange, engine.currentReceiver);
}
LONG SetDefaultCertSenderAuthentication(CCryptoContext& engine) {
  return ChooseDefaultCert(engine, vdCertSenderAuthentication, engine.currentSlot);
}
LONG SetAuthenticationCert(CCryptoContext& engine) {
  // SetAuthenticationCert makes the same call as SetDefaultCertSenderAuthentication.
  return ChooseDefaultCert(engine, vdCertSenderAuthentication, engine.currentSlot);
}
LONG SetCertTsa(CCryptoContext& engine) {
  return ChooseDefaultCert(engine, vdCertTimeStampingAuthority, 0);
}

LONG ShowCertPem(CCryptoContext& engine, std::u16string_view text) {
  // vdCertNone has no view title row and maps a missing certificate to the invalid-parameter
  // number.
  return Record(engine, ViewCertificateBase64(engine, text, vdCertNone));
}
LONG ShowDefaultCertSenderSignature(CCryptoContext& engine) {
  // vdCertDefault selects the default rows of kViewTitles and kMissingView. The TSA role has only
  // a plain form, so it is passed without the bit.
  return ShowDefaultCert(engine, vdCertSenderSignature | vdCertDefault, engine.currentSlot);
}
LONG ShowDefaultCertSenderKeyExchange(CCryptoContext& engine) {
  return ShowDefaultCert(engine, vdCertSenderKeyExchange | vdCertDefault, 0);
}
LONG ShowDefaultCertReceiverKeyExchange(CCryptoContext& engine) {
  return ShowDefaultCert(engine, vdCertReceiverKeyExchange | vdCertDefault, engine.currentReceiver);
}
LONG ShowDefaultCertSenderAuthentication(CCryptoContext& engine) {
  return ShowDefaultCert(engine, vdCertSenderAuthentication | vdCertDefault, engine.currentSlot);
}
LONG ShowCertTsa(CCryptoContext& engine) {
  return ShowDefaultCert(engine, vdCertTimeStampingAuthority, 0);
}

LONG ShowLastCertSenderSignature(CCryptoContext& engine) {
  // These show the certificate currently held for the role, not the stored default.
  return ShowLastCert(engine, engine.CurrentSlot().signingCert, vdCertSenderSignature,
                      engine.currentSlot);
}
LONG ShowLastCertSenderKeyExchange(CCryptoContext& engine) {
  return ShowLastCert(engine, engine.senderKeyExchangeCert, vdCertSenderKeyExchange, 0);
}
LONG ShowLastCertReceiverKeyExchange(CCryptoContext& engine) {
  return ShowLastCert(engine, engine.receiverCerts[engine.currentReceiver],
                      vdCertReceiverKeyExchange, engine.currentReceiver);
}
LONG ShowLastCertTimeStampSignature(CCryptoContext& engine) {
  // The time stamp keeps its signer; a reference that owns nothing is enough for the view.
  const TimeStampObject* stamp = engine.CurrentTimeStampObject();
  // With no current time stamp, or one with no signer, the reference is null and the time-stamp
  // signature's not-set number follows.
  const platform::crypt::CertContext* signer = stamp ? stamp->SignerCert() : nullptr;
  return ShowLastCert(engine, CertContextRef(CertContextRef(), signer), vdCertTimeStampSignature,
                      engine.currentSlot);
}

LONG SetLastCertSenderSignatureForIssuerAndSN(CCryptoContext& engine, std::u16string_view issuer,
                                              std::u16string_view serial) {
  return FindCertByIssuerAndSN(engine, issuer, serial, vdCertSenderSignature);
}
LONG SetLastCertSenderKeyExchangeForIssuerAndSN(CCryptoContext& engine, std::u16string_view issuer,
                                                std::u16string_view serial) {
  return FindCertByIssuerAndSN(engine, issuer, serial, vdCertSenderKeyExchange);
}
LONG SetLastCertReceiverKeyExchangeForIssuerAndSN(CCryptoContext& engine,
                                                  std::u16string_view issuer,
                                                  std::u16string_view serial) {
  return FindCertByIssuerAndSN(engine, issuer, serial, vdCertReceiverKeyExchange);
}

namespace {

// PutLastCertPem: a LastCert...Pem put: release, look the text's certificate up for the role,
// keep what was found (possibly none) in `slot`.
LONG PutLastCertPem(CCryptoContext& engine, std::u16string_view text, DWORD role,
                    CertContextRef* slot) {
  // The reference is cleared before the lookup, so a failed lookup leaves `slot` empty.
  slot->reset();
  LONG number = 0;
  *slot = vardec::certs::CertFromBase64(engine, text, &number, role);
  // The number is recorded on success too, as Set(0, 0).
  engine.lastError.Set(number, 0);
  return number;
}

}  // namespace

LONG SetLastCertSenderSignaturePem(CCryptoContext& engine, std::u16string_view text) {
  // Only the signature put also releases the current slot's certificate; the key exchange and
  // receiver puts just reset their own reference in PutLastCertPem.
  engine.ReleaseLastCerts(vdCertSenderSignature, engine.currentSlot, engine.currentSlot + 1, false);
  return PutLastCertPem(engine, text, vdCertSenderSignature, &engine.CurrentSlot().signingCert);
}
LONG SetLastCertSenderKeyExchangePem(CCryptoContext& engine, std::u16string_view text) {
  return PutLastCertPem(engine, text, vdCertSenderKeyExchange, &engine.senderKeyExchangeCert);
}
LONG SetLastCertReceiverKeyExchangePem(CCryptoContext& engine, std::u16string_view text) {
  return PutLastCertPem(engine, text, vdCertReceiverKeyExchange,
                        &engine.receiverCerts[engine.currentReceiver]);
}

}  // namespace vardec::certs
