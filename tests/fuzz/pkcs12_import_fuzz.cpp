// Fuzz target of the PKCS#12 import: the input as a PKCS#12 file, imported into a private user
// state without a passphrase and with the seeds' one, each as a caller gives it and again with
// its MAC computed anew over the (mutated) contents, so the bags and the stores behind the MAC
// check are reached too. An import that succeeds must leave the certificate in "MY" with a key
// that opens and belongs to it; it and the issuers it brought are then removed again so the
// stores stay small.
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/pkcs12_import.h"
#include "platform/crypt/private_key.h"
#include "tests/support/fuzz_support.h"

namespace {

// The passphrase of the seeds that have one (tests/fuzz/make-corpus).
constexpr char kSeedPassphrase[] = "fuzz-seed";

void CheckAndRemove(const platform::crypt::Pkcs12Import& imported) {
  using namespace platform::crypt;
  fuzz_support::Require(imported.certificate != nullptr, "an import names its certificate");
  fuzz_support::Require(imported.certificate->key_link().has_value(), "the certificate has a key");
  const CertStoreRef my = CertStore::OpenSystem(kStoreMy);
  fuzz_support::Require(my && my->FindIdentical(*imported.certificate), "it is in MY");
  fuzz_support::Require(AcquirePrivateKey(*imported.certificate) != nullptr,
                        "its key opens and is the certificate's");
  DeleteSoftwareKey(*imported.certificate->key_link());
  my->DeleteCertificate(*imported.certificate);
  if (imported.issuers.empty()) return;
  const CertStoreRef ca = CertStore::OpenSystem(kStoreCa);
  for (const CertContextRef& issuer : imported.issuers) ca->DeleteCertificate(*issuer);
}

void Import(std::span<const BYTE> file, const std::string& passphrase) {
  const platform::crypt::Pkcs12Import imported =
      platform::crypt::ImportPkcs12(file, passphrase, /*protect=*/false);
  if (imported.failure == platform::crypt::Pkcs12Failure::kNone) CheckAndRemove(imported);
}

// WithMacUnder: the file with its MAC computed again under `passphrase` (its digest and salt,
// one iteration), DER-encoded; empty when it is no PKCS#12 or has no MAC to compute.
std::vector<BYTE> WithMacUnder(std::span<const BYTE> file, const std::string& passphrase) {
  const unsigned char* in = file.data();
  const platform::crypt::Pkcs12Ptr p12(d2i_PKCS12(nullptr, &in, static_cast<long>(file.size())));
  if (!p12 || PKCS12_mac_present(p12.get()) != 1) return {};
  const X509_ALGOR* digest_algorithm = nullptr;
  const ASN1_OCTET_STRING* salt = nullptr;
  PKCS12_get0_mac(nullptr, &digest_algorithm, &salt, nullptr, p12.get());
  const ASN1_OBJECT* digest_oid = nullptr;
  X509_ALGOR_get0(&digest_oid, nullptr, nullptr, digest_algorithm);
  const EVP_MD* digest = EVP_get_digestbyobj(digest_oid);
  if (digest == nullptr || salt == nullptr) return {};
  // Setting the MAC frees the old one, salt included.
  std::vector<unsigned char> salt_copy(salt->data, salt->data + salt->length);
  if (PKCS12_set_mac(p12.get(), passphrase.c_str(), static_cast<int>(passphrase.size()),
                     salt_copy.data(), static_cast<int>(salt_copy.size()), 1, digest) != 1) {
    return {};
  }
  unsigned char* der = nullptr;
  const int length = i2d_PKCS12(p12.get(), &der);
  if (length <= 0) return {};
  std::vector<BYTE> out(der, der + length);
  OPENSSL_free(der);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::UsePrivateUserState();
  const std::span<const BYTE> file(data, size);
  for (const std::string& passphrase : {std::string(), std::string(kSeedPassphrase)}) {
    Import(file, passphrase);
    const std::vector<BYTE> remade = WithMacUnder(file, passphrase);
    if (!remade.empty()) Import(remade, passphrase);
  }
  return 0;
}
