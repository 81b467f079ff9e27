// tarvelo_demo_signer <certificate.der> <key.pem>: puts a test signer into the current user's
// "MY" store with its key kept without a passphrase (a 0600 file), so the demo signs unattended.
// Exit status: 0 done, 1 failed, 2 usage error.
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/crypt/cert_context.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/private_key.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "tarvelo_demo_signer: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tarvelo_demo_signer <certificate.der> <key.pem>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<BYTE> der((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
  auto cert = platform::crypt::CertContext::FromDer(der);
  if (!cert) return Fail("the certificate cannot be read");
  const platform::crypt::BioPtr bio(BIO_new_file(argv[2], "r"));
  if (!bio) return Fail("the key file cannot be opened");
  const platform::crypt::EvpPkeyPtr key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return Fail("the key cannot be read");
  platform::crypt::KeyLink link;
  if (!platform::crypt::StoreSoftwareKey(key.get(), std::nullopt, &link)) {
    return Fail("the key cannot be stored");
  }
  platform::crypt::CertStoreRef my = platform::crypt::CertStore::OpenSystem("MY");
  platform::crypt::CertContextRef stored;
  if (!my || !my->AddCertificateContext(cert->WithKeyLink(link),
                                        platform::crypt::AddDisposition::kAlways, &stored)) {
    return Fail("the certificate cannot be added to MY");
  }
  return 0;
}
