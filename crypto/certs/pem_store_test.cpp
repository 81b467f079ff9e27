// CertStorePem and CrlStorePem: blocks put and got back in order, the parsing rules for armour,
// duplicates and broken blocks, and certificates and CRLs kept apart.
#include "crypto/certs/pem_store.h"

#include <gtest/gtest.h>

#include "crypto/certs/testing/cert_test_support.h"
#include "crypto/engine/crypto_context.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

using crypt_testing::TestPki;

// Pem: a file of the test PKI as text with CR LF line ends.
std::u16string Pem(const char* file) {
  const auto bytes = testing_support::ReadFileBytes(TestPki() / file);
  std::string text;
  for (BYTE b : bytes) {
    if (b == '\n') text += '\r';
    text += static_cast<char>(b);
  }
  return platform::text::Utf8ToUtf16(text);
}

// Expected: the module's block of a DER file: armour, Base64 in lines of 72 made by base64(1).
std::string Expected(const char* der_file, const char* label) {
  const auto der = testing_support::ReadFileBytes(TestPki() / der_file);
  testing_support::ProcessOptions der_in;
  der_in.input = std::string(der.begin(), der.end());
  const std::string lines = testing_support::RunProcess({"base64", "-w", "72"}, der_in).out;
  std::string body;
  for (char c : lines) {
    if (c == '\n') body += '\r';
    body += c;
  }
  return std::string("-----BEGIN ") + label + "-----\r\n" + body + "-----END " + label +
         "-----\r\n";
}

std::string Utf8(const std::optional<std::u16string>& s) {
  return s ? platform::text::Utf16ToUtf8(*s) : std::string("<none>");
}

class PemStoreTest : public testing::Test {
 protected:
  testing_support::ScopedUserState state_;
  CCryptoContext engine_;
};

TEST_F(PemStoreTest, PutAndGetBackInOrder) {
  std::optional<std::u16string> out = u"x";
  EXPECT_EQ(vardec::certs::GetCertStorePem(engine_, &out), 0);  // before any put: no text at all
  EXPECT_FALSE(out);

  const std::u16string two =
      u"garbage before\r\n" + Pem("sign.cert.pem") + Pem("encrypt.cert.pem") + u"trailing words";
  ASSERT_EQ(vardec::certs::SetCertStorePem(engine_, two), 0);
  ASSERT_EQ(vardec::certs::GetCertStorePem(engine_, &out), 0);
  EXPECT_EQ(Utf8(out),
            Expected("sign.cert.der", "CERTIFICATE") + Expected("encrypt.cert.der", "CERTIFICATE"));

  // A CRL put leaves the certificates; a certificate put leaves the CRLs.
  ASSERT_EQ(vardec::certs::SetCrlStorePem(engine_, Pem("intermediate-ca.crl.pem")), 0);
  ASSERT_EQ(vardec::certs::GetCrlStorePem(engine_, &out), 0);
  EXPECT_EQ(Utf8(out), Expected("intermediate-ca.crl.der", "X509 CRL"));
  EXPECT_EQ(engine_.memoryStore->Certificates().size(), 2u);
  ASSERT_EQ(vardec::certs::SetCertStorePem(engine_, u""), 0);
  ASSERT_EQ(vardec::certs::GetCertStorePem(engine_, &out), 0);
  EXPECT_EQ(Utf8(out), "");  // an empty text, no longer none
  EXPECT_EQ(engine_.memoryStore->Crls().size(), 1u);
  // A CRL is not taken as a certificate: without certificate armour the text is one block, its
  // Base64 is valid and the add fails.
  EXPECT_EQ(vardec::certs::SetCertStorePem(engine_, Pem("root-ca.crl.pem")), 4004);
}

TEST_F(PemStoreTest, BlockRules) {
  const std::u16string sign = Pem("sign.cert.pem");
  const std::u16string body =
      sign.substr(sign.find(u"\r\n") + 2, sign.find(u"-----END") - sign.find(u"\r\n") - 2);
  const std::u16string no_end = sign.substr(0, sign.find(u"-----END"));
  const std::u16string broken_base64 =
      u"-----BEGIN CERTIFICATE-----\r\nMIIB=AAA\r\n"
      u"-----END CERTIFICATE-----\r\n";
  const std::u16string not_a_cert =
      u"-----BEGIN CERTIFICATE-----\r\nAAECAwQF\r\n"
      u"-----END CERTIFICATE-----\r\n";
  const struct {
    const char* what;
    std::u16string text;
    LONG result;
    std::size_t certs;
  } kRows[] = {
      {"bare Base64 without armour", body, 0, 1},
      {"a begin line without an end line", no_end, 0, 1},
      {"the same certificate twice", sign + sign, 0, 1},
      // The module's decoder counts a group with "=" in its first places as nothing decoded.
      {"a broken second block keeps the first", sign + broken_base64, 3, 1},
      {"valid Base64 that is no certificate", sign + not_a_cert, 4004, 1},
      {"nothing decodes", u"!!!", 3, 0},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(vardec::certs::SetCertStorePem(engine_, row.text), row.result);
    EXPECT_EQ(engine_.LastErrorNumber(), row.result);
    ASSERT_TRUE(engine_.memoryStore);
    EXPECT_EQ(engine_.memoryStore->Certificates().size(), row.certs);
  }
}

TEST_F(PemStoreTest, EmptyingKeepsTheLastErrorAndNeedsAStore) {
  EXPECT_FALSE(EmptyCertStore(nullptr));
  EXPECT_FALSE(EmptyCrlStore(nullptr));
  CertStoreRef store = CertStore::OpenMemory();
  ASSERT_EQ(AddBase64CertToStore("", -1, store), 3);
  const auto pem = testing_support::ReadFileBytes(TestPki() / "sign.cert.pem");
  const std::string text(pem.begin(), pem.end());
  ASSERT_EQ(AddBase64CertToStore(text.c_str(), -1, store), 0);
  SetLastError(1234);
  EXPECT_TRUE(EmptyCertStore(store));
  EXPECT_EQ(GetLastError(), 1234u);
  EXPECT_TRUE(store->Certificates().empty());
}

}  // namespace
