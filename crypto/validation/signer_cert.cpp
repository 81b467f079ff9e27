// The lookup of a signer's certificate by the SignerInfo's sid: by issuer and serial number
// through the signing-certificate lookup, or by subject key identifier in the same stores.
#include "crypto/validation/signer_cert.h"

#include "crypto/cms/signer_id.h"
#include "crypto/create_shared/signing_cert_lookup.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/crypt/cert_store.h"

namespace {

using vardec::cms::SignedMessage;
using vardec::cms::SignerView;

constexpr DWORD kEncoding = 0x00010001;  // X.509 and PKCS #7 encodings

// FindBySubjectKeyId: the first certificate of `store` that signer `s` names by its subject
// key identifier.
CertContextRef FindBySubjectKeyId(const CertStoreRef& store, const SignerView& s) {
  if (!store) return nullptr;
  for (const CertContextRef& c : store->Certificates()) {
    if (vardec::cms::SignerMatchesCert(s, c->x509())) return c;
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
    // A signer named by its key identifier: the same stores in the same order.
    if (!engine.myStore) engine.myStore = CertStore::OpenSystem(platform::crypt::kStoreMy);
    if (!engine.addressBookStore) {
      engine.addressBookStore = CertStore::OpenSystem(platform::crypt::kStoreAddressBook);
    }
    for (const CertStoreRef& store :
         {message.Store(), engine.CurrentSlot().validationStore, engine.addressBookStore,
          engine.myStore, engine.memoryStore}) {
      if ((cert = FindBySubjectKeyId(store, *s))) break;
    }
  }
  if (!cert) *number = kMsgSignerCertNotFound;
  return cert;
}

}  // namespace vardec::validation
