// The "ROOT" store's certificates as one PEM text, the form TLS takes its anchors in.
#include "platform/net/trust_anchors.h"

#include <openssl/pem.h>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/ossl_ptr.h"

namespace platform::net {

std::string RootAnchorsPem() {
  crypt::CertStoreRef root = crypt::CertStore::OpenSystem(crypt::kStoreRoot);
  if (!root) return {};
  crypt::BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio) return {};
  for (const crypt::CertContextRef& cert : root->Certificates()) {
    if (PEM_write_bio_X509(bio.get(), cert->x509()) != 1) return {};
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

}  // namespace platform::net
