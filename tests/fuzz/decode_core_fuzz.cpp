// Fuzz target of the decode core: the input as message text through the decode operations
// (verification, the information queries, type and OID, decryption). The stores hold the test
// PKI's signer and encryption certificates with their keys, its intermediate CA and its root
// (make-corpus signs and encrypts with them), so verification builds a trusted chain and
// decryption opens a real key.
#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto/decode/decode_core.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_enums.h"
#include "platform/com/bstr.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/pkcs12_import.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/sys/last_error.h"
#include "tests/support/fuzz_support.h"
#include "tests/support/read_file.h"

namespace {

// PutTestPkiInStores: the signer and the encryption certificate imported as a user imports
// them (their PKCS#12 files, which also bring the CAs into "CA"), the root into "ROOT".
void PutTestPkiInStores() {
  using namespace platform::crypt;
  const std::filesystem::path& pki = crypt_testing::TestPki();
  std::string passphrase = testing_support::ReadFileText(pki / "p12.pass");
  while (!passphrase.empty() && (passphrase.back() == '\n' || passphrase.back() == '\r')) {
    passphrase.pop_back();
  }
  for (const auto& [file, pass] : {std::pair<const char*, std::string>{"sign-nopass.p12", ""},
                                   std::pair<const char*, std::string>{"encrypt.p12", passphrase}}) {
    const std::vector<uint8_t> bytes = testing_support::ReadFileBytes(pki / file);
    fuzz_support::Require(ImportPkcs12(bytes, pass, /*protect=*/false).failure ==
                              Pkcs12Failure::kNone,
                          "the test PKI's PKCS#12 files import");
  }
  fuzz_support::Require(
      CertStore::OpenSystem(kStoreRoot)
          ->AddCertificate(testing_support::ReadFileBytes(pki / "root-ca.cert.der"),
                           AddDisposition::kAlways),
      "the test PKI's root goes into ROOT");
}

// Engine: the engine of the process (one, as in the module), made after the stores are filled.
CCryptoContext& Engine() {
  static CCryptoContext* engine = [] {
    fuzz_support::UsePrivateUserState();
    PutTestPkiInStores();
    return new CCryptoContext();
  }();
  return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CCryptoContext& engine = Engine();
  static const DWORD kOperations[] = {
      vdSign,
      vdSign | vdDetached,
      vdSign | vdMessage | vdCertCount,
      vdSign | vdMessage | vdSenderSignatureCount,
      vdSign | vdMessage | vdSenderSignature,
      vdSign | vdMessage | vdSenderSignatureHashAlgorithm,
      vdSign | vdMessage | vdSenderSignatureCert,
      vdSign | vdMessage | vdSenderSignatureCertSN,
      vdSign | vdMessage | vdSenderSignatureCertIssuerCN,
      vdSign | vdMessage | vdSenderSignatureCertIssuerStrX500,
      vdMessage | vdMessageType,
      vdMessage | vdMessageOID,
      vdEncrypt,
  };
  const std::u16string text(data, data + size);
  platform::Bstr input(text), none(u""), detached(u"detached data");
  for (DWORD flags : kOperations) {
    BSTR out = nullptr;
    INT number = 0;
    SetLastError(0);
    vardec::decode::RunDecodeOperation(engine, input.get(), flags, none.get(),
                                       (flags & vdDetached) != 0 ? detached.get() : none.get(),
                                       static_cast<LONG>(size % 3) - 1, &out, &number);
    SysFreeString(out);
  }
  return 0;
}
