// The benchmarks' signing identity in "MY".
#include "bench/support/bench_signer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "bench/support/bench_support.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/private_key.h"

namespace bench_support {

// Builds an RSA-2048 key and a self-signed certificate for it, stores the key as a software key,
// and adds the certificate to "MY" tied to that key through `link`, so the store's certificate
// leads back to the private key.
void AddSigningCertToMy(const std::filesystem::path& key_pem,
                        const std::filesystem::path& cert_pem, bool time_stamping) {
  using namespace platform::crypt;
  const EvpPkeyPtr key(EVP_RSA_gen(2048));
  X509Ptr cert(X509_new());
  // Version value 2 means X.509 v3, which the key usage extensions below need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
  // Valid from one hour before now until 365 days after now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("Bench Signer"), -1, -1, 0);
  // Issuer equals subject, making the certificate self-signed.
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  const X509ExtensionPtr usage(X509V3_EXT_conf_nid(nullptr, &ctx, NID_key_usage,
                                                   "critical,digitalSignature,nonRepudiation"));
  X509_add_ext(cert.get(), usage.get(), -1);
  if (time_stamping) {
    const X509ExtensionPtr eku(
        X509V3_EXT_conf_nid(nullptr, &ctx, NID_ext_key_usage, "critical,timeStamping"));
    X509_add_ext(cert.get(), eku.get(), -1);
  }
  // Signed only after every extension is added, since the signature covers them.
  X509_sign(cert.get(), key.get(), EVP_sha256());
  KeyLink link;
  // Stored before the context is built so that `link` is filled when the certificate is tied to it
  // below.
  StoreSoftwareKey(key.get(), std::nullopt, &link);
  // The PEM must be written before the release below, which leaves `cert` empty.
  if (!cert_pem.empty()) {
    const BioPtr bio(BIO_new_file(cert_pem.c_str(), "w"));
    PEM_write_bio_X509(bio.get(), cert.get());
  }
  // release() hands the X509 over to the context.
  auto context = CertContext::FromX509(cert.release());
  CertStore::OpenSystem("MY")->AddCertificateContext(context->WithKeyLink(link),
                                                     AddDisposition::kAlways);
  if (key_pem.empty()) return;
  const BioPtr bio(BIO_new_file(key_pem.c_str(), "w"));
  PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
}

SigningScratch MakeSigningScratch(const std::string& name, const char* size_variable,
                                  std::uint64_t default_mib, unsigned seed) {
  SigningScratch s;
  // Comes first: it points NODRIM_HOME at the folder, and the "MY" addition below needs that
  // per-user state.
  s.dir = ScratchFolder(name);
  s.size = BytesFromEnv(size_variable, default_mib);
  s.file = s.dir / "data.bin";
  s.key_pem = s.dir / "key.pem";
  s.cert_pem = s.dir / "cert.pem";
  // The same seed gives the same file contents on every run.
  WriteRandomFile(s.file, s.size, seed);
  AddSigningCertToMy(s.key_pem, s.cert_pem);
  return s;
}

}  // namespace bench_support
