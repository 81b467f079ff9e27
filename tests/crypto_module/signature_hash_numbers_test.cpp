// Signatures with every hash number through the exported functions a caller uses: what the
// module signs it verifies, attached and detached, and altered data are refused; MD4 signatures
// made by the openssl tool verify in both forms of their DigestInfo.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/crypt/testing/test_signer.h"
#include "tests/crypto_module/module_exports_test_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace {

namespace fs = std::filesystem;

constexpr LONG kVerifySignatureOnly = 0;  // vdVerifySignature: no chain check
constexpr LONG kHashValueWrong = 1020;
constexpr LONG kSignatureNotVerified = 1014;
constexpr char kData[] = "Ahoj svete\n";

std::u16string Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

std::string Narrow(BSTR text) {
  std::string out;
  for (UINT i = 0; i < SysStringLen(text); ++i) out += static_cast<char>(text[i]);
  return out;
}

// The openssl tool's `command` with the legacy provider, which carries MD4, and `arguments`.
std::vector<std::string> OpensslWithMd4(const std::string& command,
                                        const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"openssl", command, "-provider", "legacy", "-provider",
                                   "default"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

// Base64: the DER bytes as one line of Base64 text.
std::string Base64(const std::vector<uint8_t>& der) {
  std::string text(4 * ((der.size() + 2) / 3) + 1, '\0');
  text.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), der.data(),
                              static_cast<int>(der.size())));
  return text;
}

// Der: the bytes of the module's Base64 text (lines ended by CR LF).
std::vector<uint8_t> Der(const std::string& text) {
  std::string line;
  std::copy_if(text.begin(), text.end(), std::back_inserter(line),
               [](char c) { return c != '\r' && c != '\n'; });
  std::vector<uint8_t> der(line.size());
  const int n = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(line.data()),
                                static_cast<int>(line.size()));
  if (n < 0 || line.size() < 4) return {};
  der.resize(static_cast<std::size_t>(n) - std::count(line.end() - 2, line.end(), '='));
  return der;
}

class SignatureHashNumbers : public crypto_module_testing::ModuleExportsTest {
 protected:
  void BeforeModuleLoads() override { crypt_testing::AddTestSignerToMy(); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModuleExportsTest::SetUp());
    ASSERT_EQ(Fn<LONG(LONG)>("SetCfgWarningDlgW")(0), 0);
    ASSERT_EQ(Fn<LONG(LONG)>("SetCfgVerifyW")(kVerifySignatureOnly), 0);
    platform::Bstr pem(Wide(testing_support::ReadFileText(Pki("sign.cert.pem"))));
    ASSERT_EQ(Fn<LONG(BSTR)>("SetDefaultCertSenderSignaturePemW")(pem.get()), 0);
  }

  static std::string Pki(const std::string& name) {
    return (crypt_testing::TestPki() / name).string();
  }

  // Signed: SignW (attached) or SignDetachedW of `data`; the Base64 text, empty on failure.
  std::string Signed(const char* function, const std::string& data) {
    platform::Bstr in(Wide(data));
    BSTR out = nullptr;
    EXPECT_EQ(Fn<LONG(BSTR, BSTR*, LONG)>(function)(in.get(), &out, 1), 0) << function;
    const std::string text = out != nullptr ? Narrow(out) : std::string();
    SysFreeString(out);
    return text;
  }
  LONG Verify(const std::string& message) {
    platform::Bstr in(Wide(message));
    return Fn<LONG(BSTR)>("VerifyW")(in.get());
  }
  LONG VerifyDetached(const std::string& signature, const std::string& data) {
    platform::Bstr in(Wide(signature)), content(Wide(data));
    return Fn<LONG(BSTR, BSTR)>("VerifyDetachedW")(in.get(), content.get());
  }

  // Run: the tool's run of `argv`, which must succeed.
  static void Run(const std::vector<std::string>& argv) {
    const testing_support::ProcessResult run = testing_support::RunProcess(argv);
    ASSERT_TRUE(run.ok()) << argv[0] << " " << argv[1] << ": " << run.err;
  }
};

// Every hash number, 1 (MD2, our own) to 8 (SHA-512): the module's signature verifies in the
// module, attached and detached, and other data is refused.
TEST_F(SignatureHashNumbers, EveryHashNumberVerifiesWhatItSigned) {
  for (SHORT hash = 1; hash <= 8; ++hash) {
    SCOPED_TRACE("hash number " + std::to_string(hash));
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgSignatureHashAlgorithmNumberW")(hash), 0);

    const std::string detached = Signed("SignDetachedW", kData);
    EXPECT_EQ(VerifyDetached(detached, kData), 0);
    EXPECT_EQ(VerifyDetached(detached, "Ahoj svete!\n"), kHashValueWrong);

    const std::string attached = Signed("SignW", kData);
    EXPECT_EQ(Verify(attached), 0);
    // The same message with one letter of its content changed.
    std::vector<uint8_t> altered = Der(attached);
    const std::string content = kData;
    auto at = std::search(altered.begin(), altered.end(), content.begin(), content.end());
    ASSERT_NE(at, altered.end());
    *at = 'a';
    EXPECT_EQ(Verify(Base64(altered)), kHashValueWrong);
  }
}

// MD4 detached signatures without signed attributes made by the openssl tool, whose DigestInfo
// names MD4 by 1.2.840.113549.2.3 (as OpenSSL 3.0 writes it), and the same message with its
// value replaced by one over a DigestInfo built by hand: the correct form (2.4) verifies, the
// form OpenSSL writes too, and a DigestInfo naming another digest does not.
TEST_F(SignatureHashNumbers, Md4SignaturesOfTheOpensslToolInBothForms) {
  const fs::path data = work_ / "data.txt";
  ASSERT_TRUE(testing_support::WriteFileBytes(data, kData));
  const fs::path made = work_ / "md4.der";
  Run(OpensslWithMd4("cms", {"-sign", "-binary", "-noattr", "-md", "md4", "-in", data.string(),
                      "-signer", Pki("sign.cert.pem"), "-inkey", Pki("sign.key.pem"),
                      "-outform", "DER", "-out", made.string()}));
  const fs::path digest_file = work_ / "md4.bin";
  Run(OpensslWithMd4("dgst", {"-md4", "-binary", "-out", digest_file.string(), data.string()}));
  const std::vector<uint8_t> digest = testing_support::ReadFileBytes(digest_file);
  ASSERT_EQ(digest.size(), 16u);

  // Without signed attributes nothing follows the value: the message ends with it, an OCTET
  // STRING of the 2048-bit key's 256 octets.
  const std::vector<uint8_t> message = testing_support::ReadFileBytes(made);
  constexpr std::size_t kValueSize = 256;
  ASSERT_GT(message.size(), kValueSize + 4);
  const std::vector<uint8_t> header(message.end() - kValueSize - 4, message.end() - kValueSize);
  ASSERT_EQ(header, (std::vector<uint8_t>{0x04, 0x82, 0x01, 0x00}));

  // WithValue: the message with its value made by `openssl pkeyutl -sign` over a DigestInfo
  // naming the digest OID whose last arc is `arc` (1.2.840.113549.2.<arc>).
  auto with_value = [&](uint8_t arc, const std::vector<uint8_t>& digest_value) {
    std::vector<uint8_t> info = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                 0x86, 0xF7, 0x0D, 0x02, arc,  0x05, 0x00, 0x04, 0x10};
    info.insert(info.end(), digest_value.begin(), digest_value.end());
    const fs::path info_file = work_ / "digest-info.der";
    const fs::path value_file = work_ / "value.bin";
    EXPECT_TRUE(testing_support::WriteFileBytes(info_file, info));
    Run({"openssl", "pkeyutl", "-sign", "-inkey", Pki("sign.key.pem"), "-in",
         info_file.string(), "-out", value_file.string()});
    const std::vector<uint8_t> value = testing_support::ReadFileBytes(value_file);
    EXPECT_EQ(value.size(), kValueSize);
    std::vector<uint8_t> out(message.begin(), message.end() - kValueSize);
    out.insert(out.end(), value.begin(), value.end());
    return out;
  };
  std::vector<uint8_t> other_digest = digest;
  other_digest[0] ^= 0x01;

  struct Row {
    const char* why;
    std::vector<uint8_t> message;
    LONG result;
  } rows[] = {
      {"as the openssl tool writes it (OID 2.3)", message, 0},
      {"the correct form (OID 2.4)", with_value(0x04, digest), 0},
      {"the 2.3 form built by hand", with_value(0x03, digest), 0},
      {"naming MD5 (OID 2.5) over the MD4 digest", with_value(0x05, digest),
       kSignatureNotVerified},
      {"naming MD2 (OID 2.2) over the MD4 digest", with_value(0x02, digest),
       kSignatureNotVerified},
      {"the correct form over another digest", with_value(0x04, other_digest),
       kSignatureNotVerified},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const std::string text = Base64(row.message);
    EXPECT_EQ(VerifyDetached(text, kData), row.result);
    EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), row.result);
    if (row.result == 0) {
      EXPECT_EQ(VerifyDetached(text, "Ahoj svete!\n"), kSignatureNotVerified);
    }
  }
}

}  // namespace
