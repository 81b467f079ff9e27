// Certificates handed to the module as PEM text with words around the armour in a script the
// ANSI code page lacks (a Cyrillic comment line, a character outside the BMP), through the
// exported functions: the armour's certificate is taken, as openssl reads it, and the text
// around it is not read.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/bstr.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/crypt/testing/test_signer.h"
#include "platform/text/code_page.h"
#include "tests/crypto_module/module_exports_test_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace {

using crypt_testing::TestPki;

// PemFile: a PEM file of the test PKI, as openssl wrote it, in UTF-16.
std::u16string PemFile(const char* name) {
  return platform::text::Utf8ToUtf16(testing_support::ReadFileText(TestPki() / name));
}

class PemTexts : public crypto_module_testing::ModuleExportsTest {
 protected:
  void BeforeModuleLoads() override { crypt_testing::AddTestSignerToMy(); }

  // DerByOpenssl: the DER of the first certificate of `pem` (or of bare Base64, whose lines
  // are longer than PEM's) as openssl reads it; empty when it reads none.
  std::string DerByOpenssl(const std::u16string& pem) {
    std::string text = platform::text::Utf16ToUtf8(pem);
    const std::filesystem::path file = work_ / "got";
    if (text.find("-----BEGIN") == std::string::npos) {
      std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
      testing_support::ProcessOptions base64;
      base64.input = text;
      text = testing_support::RunProcess({"openssl", "base64", "-d", "-A"}, base64).out;
      EXPECT_TRUE(testing_support::WriteFileBytes(file, text));
      return Der(file, "DER");
    }
    EXPECT_TRUE(testing_support::WriteFileBytes(file, text));
    return Der(file, "PEM");
  }
  std::string Der(const std::filesystem::path& file, const char* form) {
    const testing_support::ProcessResult der = testing_support::RunProcess(
        {"openssl", "x509", "-inform", form, "-in", file.string(), "-outform", "DER"});
    return der.ok() ? der.out : std::string();
  }
  // Got: the text a get export gives, empty when none.
  std::u16string Got(const char* get) {
    platform::Bstr out;
    EXPECT_EQ(Fn<LONG(BSTR*)>(get)(out.out()), 0) << get;
    return out.is_null() ? std::u16string() : std::u16string(out.get(), SysStringLen(out.get()));
  }
};

TEST_F(PemTexts, WordsTheCodePageLacksAroundTheArmourAreNotRead) {
  ASSERT_EQ(Fn<LONG(LONG)>("SetCfgWarningDlgW")(0), 0);
  const std::u16string sign = PemFile("sign.cert.pem");
  const std::string sign_der = testing_support::ReadFileText(TestPki() / "sign.cert.der");
  const struct Row {
    const char* why;
    std::u16string text;
  } rows[] = {
      // A Cyrillic comment line before the armour.
      {"a Cyrillic line before", u"# \u0441\u0435\u0440\u0442\u0438\u0444\u0438\u043a\u0430\u0442\r\n" + sign},
      // A character outside the BMP (a surrogate pair) after the end line.
      {"a character outside the BMP after", sign + u"\U0001F512 end\r\n"},
      // Both, with a letter the code page has between them.
      {"on both sides", u"\u0436 \u010d\n" + sign + u"\u0436\U0001F512"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Another certificate first: the put replaces it.
    platform::Bstr other(PemFile("encrypt.cert.pem"));
    ASSERT_EQ(Fn<LONG(BSTR)>("SetCertStorePemW")(other.get()), 0);
    platform::Bstr text(row.text);
    EXPECT_EQ(Fn<LONG(BSTR)>("SetCertStorePemW")(text.get()), 0);
    EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), 0);
    const std::u16string store = Got("GetCertStorePemW");
    EXPECT_TRUE(DerByOpenssl(store) == sign_der);
    EXPECT_EQ(store.find(u"-----BEGIN CERTIFICATE-----"),
              store.rfind(u"-----BEGIN CERTIFICATE-----"));  // one certificate, not two

    // The same text as a default and as a last certificate of the signing role.
    EXPECT_EQ(Fn<LONG(BSTR)>("SetDefaultCertSenderSignaturePemW")(text.get()), 0);
    EXPECT_TRUE(DerByOpenssl(Got("GetDefaultCertSenderSignaturePemW")) == sign_der);
    EXPECT_EQ(Fn<LONG(BSTR)>("SetLastCertSenderSignaturePemW")(text.get()), 0);
    EXPECT_TRUE(DerByOpenssl(Got("GetLastCertSenderSignaturePemW")) == sign_der);
  }
}

}  // namespace
