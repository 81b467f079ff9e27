// The signing-certificate lookup of message verification.
#include "crypto/create_shared/signing_cert_lookup.h"

#include "platform/sys/last_error.h"

CertContextRef GetSigningCertCallback(CCryptoContext* engine, DWORD /*encoding*/,
                                      const X509_NAME* issuer, const ASN1_INTEGER* serial,
                                      const CertStoreRef& message_store) {
  if (issuer == nullptr || serial == nullptr) return nullptr;
  if (message_store) {
    if (CertContextRef found = message_store->FindByIssuerAndSerial(issuer, serial))
      return platform::crypt::CertContext::FromDer(found->der());
  }
  if (engine == nullptr) {
    SetLastError(0);
    return nullptr;
  }
  const CertStoreRef* stores[] = {
      engine->signatureSlots.empty() ? nullptr : &engine->CurrentSlot().validationStore,
      &engine->OpenAddressBookStore(), &engine->OpenMyStore(), &engine->memoryStore};
  for (const CertStoreRef* store : stores) {
    SetLastError(0);
    if (store == nullptr || !*store) continue;
    if (CertContextRef found = (*store)->FindByIssuerAndSerial(issuer, serial)) return found;
  }
  // Found nowhere is the caller's own number: the last store's not-found must not turn it into
  // a platform failure, or the result would depend on which stores were set before.
  SetLastError(0);
  return nullptr;
}
