// Certificate preparation of a create operation: the certificates each role needs, from the
// previous operation, the stored defaults or the user, then the confirmation dialog.
#include "crypto/certs/cert_roles.h"
#include "crypto/certs/cert_selection.h"
#include "crypto/certs/default_certs.h"
#include "crypto/certs/module_dialogs.h"
#include "crypto/certs/cert_text.h"
#include "crypto/create/prepare_certs.h"
#include "crypto/create/sign_dialog.h"
#include "crypto/create/signed_encode_info.h"
#include "crypto/engine/message_table.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_action.h"
#include "crypto/engine/ccrypt_hash.h"
#include "platform/sys/last_error.h"
#include "platform/ui/dialog_service.h"

namespace {

// IdString: the identification string of `cert`; false when it cannot be built.
bool IdString(const CertContextRef& cert, std::string* out) {
  DWORD size = 0;
  if (!cert || !GetCertIdString(cert.get(), nullptr, &size) || size == 0) return false;
  out->assign(size, '\0');
  if (!GetCertIdString(cert.get(), out->data(), &size)) return false;
  out->resize(size - 1);
  return true;
}

// ShowNoCertNotice: the notice that "MY" holds no usable signing certificate (CNoCertDlg).
void ShowNoCertNotice(CCryptoContext& engine) {
  // The names number the Czech texts; the configured language's lie `block` further on.
  const UINT block = static_cast<UINT>(vardec::kLanguageBlock * engine.CfgLanguageNumber);
  platform::ui::DialogRequest request;
  request.kind = std::string(vardec::kNoCertDialog);
  LoadLangString(kMsgNoValidCertCaption + block, &request.caption);
  LoadLangString(kMsgNoValidCertText + block, &request.text);
  vardec::NoCertContent content;
  LoadLangString(kMsgNoValidCertAdvice + block, &content.secondLine);
  request.details = std::move(content);
  vardec::LoadModuleDialogs();
  platform::ui::ShowDialog(request);
}

}  // namespace

namespace vardec::create {

LONG CountValidSigningCerts(const CertStoreRef& store, CertContextRef* out) {
  if (!store) return -1;
  const DWORD kept = GetLastError();
  CertContextRef found;
  LONG count = 0;
  for (const CertContextRef& cert : store->Certificates()) {
    if (!IsCertUsableForRole(cert.get(), vdCertSenderSignature)) continue;
    if (++count > 1) break;
    found = cert;
  }
  SetLastError(kept);
  if (count == 1) *out = found;
  return count;
}

namespace {

// CheckReusedCerts: with vdUseLastCerts, the reused certificates the user may not change
// (`can_change` bits 1, 2, 4) must be there. 0, 3015, 3016 or 3017.
LONG CheckReusedCerts(const CCryptoContext& engine, LONG add_certs, DWORD flags, DWORD can_change) {
  if (!(flags & vdUseLastCerts)) return 0;
  const bool sign = (flags & vdSign) != 0;
  if (sign && !(can_change & 1))
    for (const CSignatureSlot& slot : engine.signatureSlots)
      if (!slot.signingCert) return kMsgSenderSignatureCertNotSetFixed;
  if (sign && add_certs == vdAddCertSignatureAndKeyExchange && !(can_change & 2) &&
      !engine.senderKeyExchangeCert)
    return kMsgSenderKeyExchangeCertNotSetFixed;
  if ((flags & vdEncrypt) && !(can_change & 4))
    for (const CertContextRef& cert : engine.receiverCerts)
      if (!cert) return kMsgReceiverKeyExchangeCertNotSetFixed;
  return 0;
}

// UseOnlySigningCert: `only`, the one usable certificate of "MY", in every empty slot and
// (when asked for and missing) as the sender key-exchange certificate, saved as the defaults.
void UseOnlySigningCert(CCryptoContext& engine, const CertContextRef& only, DWORD role,
                        LONG add_certs) {
  for (CSignatureSlot& slot : engine.signatureSlots)
    if (!slot.signingCert) slot.signingCert = only;
  for (LONG i = 0; i < static_cast<LONG>(engine.signatureSlots.size()); ++i)
    vardec::certs::SaveDefaultCert(engine, only, role, i);
  if (add_certs == vdAddCertSignatureAndKeyExchange && !engine.senderKeyExchangeCert)
    engine.senderKeyExchangeCert = only;
  if (engine.senderKeyExchangeCert)
    vardec::certs::SaveDefaultCert(engine, engine.senderKeyExchangeCert, vdCertSenderKeyExchange, 0);
}

// ChooseAmongSigningCerts: with several usable certificates in "MY" (`my`), each empty slot
// gets its stored default or, with `warn`, the user's choice (then saved as the default); so
// does the sender key-exchange certificate of a signature that adds it. 0, or 3014 / 3024 /
// 3011 (a slot: none stored and no dialog, or none chosen), 3025 / 3012 (the key-exchange
// certificate).
LONG ChooseAmongSigningCerts(CCryptoContext& engine, const CertStoreRef& my, DWORD role,
                             LONG add_certs, bool auth, bool warn) {
  for (LONG i = 0; i < static_cast<LONG>(engine.signatureSlots.size()); ++i) {
    CSignatureSlot& slot = engine.signatureSlots[i];
    if (slot.signingCert) continue;
    LONG number = 0;
    CertContextRef cert = vardec::certs::LoadDefaultCert(engine, &number, role | vdCertDefault, i);
    if (!cert) {
      if (!warn)
        return auth ? kMsgDefaultSenderAuthenticationCertNotSet
                    : kMsgDefaultSenderSignatureCertNotSet;
      if (!vardec::certs::SelectCertificateDlg(engine, my, &cert, role, i) || !cert)
        return auth ? kMsgDefaultSenderAuthenticationCertNotSet : kMsgSenderSignatureCertNotSet;
      vardec::certs::SaveDefaultCert(engine, cert, role, i);
    }
    slot.signingCert = cert;
  }
  if (!auth && add_certs == vdAddCertSignatureAndKeyExchange && !engine.senderKeyExchangeCert) {
    LONG number = 0;
    CertContextRef cert =
        vardec::certs::LoadDefaultCert(engine, &number, vdCertSenderKeyExchange | vdCertDefault, 0);
    if (!cert) {
      if (!warn) return kMsgDefaultSenderKeyExchangeCertNotSet;
      if (!vardec::certs::SelectCertificateDlg(engine, my, &cert, vdCertSenderKeyExchange, 0) || !cert)
        return kMsgSenderKeyExchangeCertNotSet;
      vardec::certs::SaveDefaultCert(engine, cert, vdCertSenderKeyExchange, 0);
    }
    engine.senderKeyExchangeCert = cert;
  }
  return 0;
}

// PrepareSigningCerts: the signing certificates (and the sender key-exchange certificate) from
// "MY": the only usable one, else the defaults or the user's choice. 0, 4000 (no "MY"), 6,
// 3018 (no usable certificate, noticed to the user with `warn`) or ChooseAmongSigningCerts'
// numbers.
LONG PrepareSigningCerts(CCryptoContext& engine, LONG add_certs, bool auth, bool warn) {
  const DWORD role = auth ? vdCertSenderAuthentication : vdCertSenderSignature;
  const CertStoreRef& my = engine.OpenMyStore();
  if (!my) return kMsgMyStoreOpenFailed;
  CertContextRef only;
  const LONG count = CountValidSigningCerts(my, &only);
  if (count < 0) return kMsgInternalError;
  if (count == 0) {
    if (warn) ShowNoCertNotice(engine);
    return kMsgNoUsableCertWithKey;
  }
  if (count == 1) {
    UseOnlySigningCert(engine, only, role, add_certs);
    return 0;
  }
  return ChooseAmongSigningCerts(engine, my, role, add_certs, auth, warn);
}

// PrepareReceiverCerts: each empty receiver entry gets its stored default or, unless `quiet`,
// the user's choice from "AddressBook" (then saved as the default). 0, 3026 (none stored and
// no dialog), 4001 (no "AddressBook") or 3013 (none chosen).
LONG PrepareReceiverCerts(CCryptoContext& engine, bool quiet) {
  for (LONG i = 0; i < static_cast<LONG>(engine.receiverCerts.size()); ++i) {
    if (engine.receiverCerts[i]) continue;
    LONG number = 0;
    CertContextRef cert =
        vardec::certs::LoadDefaultCert(engine, &number, vdCertReceiverKeyExchange | vdCertDefault, i);
    if (!cert) {
      if (quiet) return kMsgDefaultReceiverKeyExchangeCertNotSet;
      const CertStoreRef& book = engine.OpenAddressBookStore();
      if (!book) return kMsgAddressBookStoreOpenFailed;
      if (!vardec::certs::SelectCertificateDlg(engine, book, &cert, vdCertReceiverKeyExchange, i) || !cert)
        return kMsgReceiverKeyExchangeCertNotSet;
      vardec::certs::SaveDefaultCert(engine, cert, vdCertReceiverKeyExchange, i);
    }
    engine.receiverCerts[i] = cert;
  }
  return 0;
}

// Confirm: the confirmation dialog with the hash of the last message and the preview text: 0
// for Yes, 11 for No, 12 for Cancel, 14 when the file list cannot be built, 10 when no dialog
// can be shown; before it, the hash's number, 7 when its text cannot be made, or the preview's
// number.
LONG Confirm(CCryptoContext& engine, CSignDlg& dialog, LONG add_certs, DWORD flags,
             DWORD can_change, const std::function<LONG(std::string*)>& preview) {
  CCryptHash hash;
  if (DWORD e = hash.ComputeByNumber(engine.CfgSignatureHashAlgorithmNumber,
                                     engine.lastMessage.get(), engine.lastMessageLength))
    return static_cast<LONG>(e);
  DWORD size = 0;
  const DWORD hex_flags = kHexGroupSize | (2u << 16);
  BytesToHex(hash.HashValue(), hash.HashValueLength(), nullptr, &size, hex_flags);
  dialog.hashText.assign(size, '\0');
  if (size == 0 || !BytesToHex(hash.HashValue(), hash.HashValueLength(), dialog.hashText.data(),
                               &size, hex_flags))
    return kMsgHexConversionError;
  dialog.hashText.resize(size - 1);
  dialog.flags = flags;
  dialog.addCerts = add_certs;
  dialog.canChange = can_change;
  if (LONG e = preview(&dialog.preview)) return e;
  switch (dialog.DoModal(engine)) {
    case 6: return 0;
    case 7: return kMsgDeclinedByUser;
    case 2: return kMsgCancelledByUser;
    case 14: return kMsgFileOpenFailed;
    case -1: return kMsgWarningDialogFailed;
    default: return kMsgInternalError;
  }
}

}  // namespace

LONG PrepareOperationCerts(CCryptoContext& engine, LONG add_certs, DWORD flags, DWORD can_change,
                           const std::function<LONG(std::string*)>& preview) {
  const bool sign = (flags & vdSign) != 0;
  const bool encrypt = (flags & vdEncrypt) != 0;
  const bool auth = (flags & vdAuthenticate) != 0;
  const bool warn = engine.CfgWarningDlg != 0;
  if (LONG e = CheckReusedCerts(engine, add_certs, flags, can_change)) return e;
  CSignDlg dialog;
  if (sign) {
    if (LONG e = PrepareSigningCerts(engine, add_certs, auth, warn)) return e;
    // An authentication is confirmed by no dialog; a signature without one ends here unless
    // receivers follow.
    if (auth) return 0;
    if (warn) {
      if (!IdString(engine.CurrentSlot().signingCert, &dialog.signCertId))
        return kMsgCertIdStringFailed;
      if (add_certs == vdAddCertSignatureAndKeyExchange &&
          !IdString(engine.senderKeyExchangeCert, &dialog.keyExchangeCertId))
        return kMsgCertIdStringFailed;
    } else if (!encrypt) {
      return 0;
    }
  }
  if (encrypt) {
    // An encryption alone asks nothing when the dialogs hide it.
    const bool quiet = !warn || (!sign && (engine.CfgWarningDlg & vdHideEncrypt));
    if (LONG e = PrepareReceiverCerts(engine, quiet)) return e;
    if (quiet) return 0;
    if (!IdString(engine.receiverCerts[engine.currentReceiver], &dialog.receiverCertId))
      return kMsgCertIdStringFailed;
  }
  return Confirm(engine, dialog, add_certs, flags, can_change, preview);
}

}  // namespace vardec::create
