// Fuzz target of the PKCS#12 import: the input as a PKCS#12 file, opened without a passphrase
// and with the seeds' one, imported into a private user state. An import that succeeds must
// leave the certificate in "MY" with a key that opens and belongs to it; it is then removed
// again so the store stays small.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/crypt/cert_store.h"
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::UsePrivateUserState();
  const std::span<const BYTE> file(data, size);
  for (const std::string& passphrase : {std::string(), std::string(kSeedPassphrase)}) {
    const platform::crypt::Pkcs12Import imported =
        platform::crypt::ImportPkcs12(file, passphrase, /*protect=*/false);
    if (imported.failure == platform::crypt::Pkcs12Failure::kNone) CheckAndRemove(imported);
  }
  return 0;
}
