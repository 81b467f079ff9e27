// The lookup of a signer's certificate by the SignerInfo's sid: by issuer and serial number
// through the signing-certificate lookup, or by subject key identifier in the same stores.
#include "crypto/validation/signer_cert.h"

#include "crypto/cms/signer_id.h"
#include "crypto/create_shared/signing_cert_lookup.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/crypt/cert_store.h"
#include "platform/sys/last_error.h"

namespace {

using vardec::cms::SignedMessage;
using vardec::cms::SignerView;

constexpr DWORD kEncoding = 0x00010001;  // X.509 and PKCS #7 encodings

// FirstNamedBy: the first certificate of `store` that signer `s` names by its subject key
// identifier; null when the store is null or holds none.
CertContextRef FirstNamedBy(const CertStoreRef& store, const SignerView& s) {
  if (!store) return nullptr;
  for (const CertContextRef& c : store->Certificates()) {
    if (vardec::cms::SignerMatchesCert(s, c->x509())) return c;
  }
  return nullptr;
}

// FindBySubjectKeyId: the key-identifier form of GetSigningCertCallback, with its stores in its
// order: a copy of the message's certificate (so it outlives the message), else the current
// slot's validation store, "AddressBook", "MY" and the PEM memory store. A time stamp's token
// is looked up before any signature slot exists, so the slot's store is skipped then.
CertContextRef FindBySubjectKeyId(CCryptoContext& engine, const SignerView& s,
                                  const CertStoreRef& message_store) {
  if (CertContextRef found = FirstNamedBy(message_store, s))
    return platform::crypt::CertContext::FromDer(found->der());
  const bool has_slot = engine.currentSlot >= 0 &&
                        static_cast<size_t>(engine.currentSlot) < engine.signatureSlots.size();
  const CertStoreRef* stores[] = {has_slot ? &engine.CurrentSlot().validationStore : nullptr,
                                  &engine.OpenAddressBookStore(), &engine.OpenMyStore(),
                                  &engine.memoryStore};
  for (const CertStoreRef* store : stores) {
    SetLastError(0);
    if (store == nullptr) continue;
    if (CertContextRef found = FirstNamedBy(*store, s)) return found;
  }
  return nullptr;
}

}  // namespace

namespace vardec::validation {

CertContextRef FindSignerCert(CCryptoContext& engine, const SignedMessage& message, int i,
                              LONG* number) {
  *number = 0;
  const SignerView* s = i >= 0 ? message.Signer(static_cast<size_t>(i)) : nullptr;
  if (s == nullptr || s->sidKind == vardec::cms::SidKind::kNone) {
    *number = kMsgDecodeFailed;
    return nullptr;
  }
  CertContextRef cert;
  if (s->sidKind == vardec::cms::SidKind::kIssuerAndSerial) {
    platform::crypt::X509NamePtr issuer = vardec::cms::IssuerNameOf(*s);
    platform::crypt::Asn1IntegerPtr serial = vardec::cms::SerialNumberOf(*s);
    if (!issuer || !serial) {
      *number = kMsgDecodeFailed;
      return nullptr;
    }
    cert = GetSigningCertCallback(&engine, kEncoding, issuer.get(), serial.get(), message.Store());
  } else {
    cert = FindBySubjectKeyId(engine, *s, message.Store());
  }
  if (!cert) *number = kMsgSignerCertNotFound;
  return cert;
}

}  // namespace vardec::validation
