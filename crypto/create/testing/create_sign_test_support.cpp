// Helpers of the create side's signing and encryption tests.
#include "crypto/create/testing/create_sign_test_support.h"

#include <openssl/pem.h>

#include <iostream>

#include "crypto/create_shared/base64_codec.h"
#include "crypto/create/create_operation.h"
#include "crypto/engine/ccrypt_hash.h"
#include "platform/crypt/library_context.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/private_key.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/text/code_page.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace create_sign_test {

// Runs once before all tests of the suite, not per test.
void EngineTest::SetUpTestSuite() { InstallCryptHashForAsn(); }

void EngineTest::SetUp() {
  // Each test gets a fresh user state with its own "work" directory under the state's root.
  state_ = std::make_unique<testing_support::ScopedUserState>();
  dir_ = state_->root() / "work";
  std::filesystem::create_directories(dir_);
  engine_ = std::make_unique<CCryptoContext>();
  engine_->CfgWarningDlg = 0;
}

void EngineTest::TearDown() {
  // The engine is released before the user state it was created under.
  engine_.reset();
  state_.reset();
}

std::filesystem::path EngineTest::Pki(const std::string& file) {
  return crypt_testing::TestPki() / file;
}

std::string EngineTest::Openssl(const std::vector<std::string>& args, int* status) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const testing_support::ProcessResult result = testing_support::RunProcess(argv);
  // The tool's stdout is returned, and its exit code is stored only when the caller passes a
  // status pointer.
  std::cerr << result.err;  // the tool's complaints belong in the test's log
  if (status != nullptr) *status = result.exit_code;
  return result.out;
}

CertContextRef EngineTest::AddToMy(const std::string& name,
                                   const std::optional<std::string>& passphrase) {
  // Expects <name>.cert.der and <name>.key.pem in the test PKI.
  const std::vector<BYTE> der = testing_support::ReadFileBytes(Pki(name + ".cert.der"));
  CertContextRef cert = platform::crypt::CertContext::FromDer(der);
  EXPECT_TRUE(cert);
  const platform::crypt::BioPtr bio(BIO_new_file(Pki(name + ".key.pem").c_str(), "r"));
  // Read in the module's context, like every key the module opens.
  const platform::crypt::EvpPkeyPtr key(PEM_read_bio_PrivateKey_ex(
      bio.get(), nullptr, nullptr, nullptr, platform::crypt::LibraryContext(), nullptr));
  EXPECT_TRUE(key);
  platform::crypt::KeyLink link;
  // The key is stored as a software key, under the passphrase when one is given. The certificate
  // added to "MY" is a copy linked to that key, and the stored context is returned.
  EXPECT_TRUE(platform::crypt::StoreSoftwareKey(key.get(), passphrase, &link));
  CertContextRef stored;
  EXPECT_TRUE(platform::crypt::CertStore::OpenSystem("MY")->AddCertificateContext(
      cert->WithKeyLink(link), platform::crypt::AddDisposition::kAlways, &stored));
  return stored;
}

CertContextRef EngineTest::AddToAddressBook(const std::string& name) {
  const std::vector<BYTE> der = testing_support::ReadFileBytes(Pki(name + ".cert.der"));
  CertContextRef stored;
  EXPECT_TRUE(platform::crypt::CertStore::OpenSystem("AddressBook")
                  ->AddCertificate(der, platform::crypt::AddDisposition::kAlways, &stored));
  return stored;
}

LONG EngineTest::Run(DWORD flags, const std::u16string& input, std::u16string* out,
                     LONG add_certs, DWORD can_change) {
  BSTR in = SysAllocStringLen(input.data(), static_cast<UINT>(input.size()));
  BSTR result = nullptr;
  // With bit 0x400000 in flags, the current *out is passed in as the result string and *out is not
  // overwritten afterwards. Otherwise result starts null and the returned string, or an empty one,
  // is copied into *out.
  if (flags & 0x400000) result = SysAllocStringLen(out->data(), static_cast<UINT>(out->size()));
  const LONG e = vardec::create::RunCreateOperation(*engine_, in, &result, add_certs, flags,
                                                    can_change, nullptr);
  if (!(flags & 0x400000)) {
    out->assign(result ? result : u"", result ? SysStringLen(result) : 0);
  }
  SysFreeString(result);
  SysFreeString(in);
  return e;
}

std::string Unbase64(const std::u16string& text) {
  const std::string ansi = platform::text::FromUtf16(text, CP_ACP);
  DWORD n = 0;
  // Two passes: the first, with a null buffer, yields the size n, and the second decodes into out.
  // The string is then trimmed to the length actually written.
  Base64Decode(ansi.data(), static_cast<std::int64_t>(ansi.size()), nullptr, &n);
  std::string out(n, '\0');
  Base64Decode(ansi.data(), static_cast<std::int64_t>(ansi.size()),
               reinterpret_cast<BYTE*>(out.data()), &n);
  out.resize(n);
  return out;
}

std::string Sha(const std::string& name, const std::filesystem::path& file) {
  const testing_support::ProcessResult result =
      testing_support::RunProcess({"openssl", "dgst", "-" + name, "-r", file.string()});
  std::cerr << result.err;
  // With -r, openssl dgst prints the hex digest, a space and the file name, so the text before the
  // first space is the digest.
  return result.out.substr(0, result.out.find(' '));
}

}  // namespace create_sign_test
