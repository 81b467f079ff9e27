// File names a caller hands the exported functions that the ANSI code page cannot carry as they
// are: a character Windows-1250 lacks would become its default character "?", a legal name here,
// and a NUL would cut the name short, each naming another file. Beside every such name its
// "?" twins exist; every export that takes a name or a list of names refuses it with 1 and
// never reads or writes a twin. A signature openssl made over a twin does not verify for the
// caller's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/crypt/testing/trusted_test_pki.h"
#include "platform/crypt/testing/test_signer.h"
#include "platform/text/code_page.h"
#include "tests/crypto_module/module_exports_test_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace {

namespace fs = std::filesystem;
using crypt_testing::TestPki;

constexpr char kTwinContent[] = "the twin's content";

// U: a path as UTF-16 text.
std::u16string U(const fs::path& path) { return platform::text::Utf8ToUtf16(path.string()); }

class FileNames : public crypto_module_testing::ModuleExportsTest {
 protected:
  void BeforeModuleLoads() override {
    crypt_testing::AddTestSignerToMy();
    // The test PKI's root in "ROOT" and its issuing CA in "CA", so a signature verifies.
    ASSERT_NO_FATAL_FAILURE(crypt_testing::TrustTestPki());
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModuleExportsTest::SetUp());
    ASSERT_EQ(Fn<LONG(LONG)>("SetCfgWarningDlgW")(0), 0);
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgToFileW")(4), 0);  // vdOverwrite: an output is replaced
  }

  // DetachedSignatureByOpenssl: openssl's detached signature (PEM) over the file `data`.
  std::u16string DetachedSignatureByOpenssl(const fs::path& data) {
    const fs::path pki = TestPki();
    const testing_support::ProcessResult signed_data = testing_support::RunProcess(
        {"openssl", "cms", "-sign", "-binary", "-in", data.string(), "-signer",
         (pki / "sign.cert.pem").string(), "-inkey", (pki / "sign.key.pem").string(),
         "-outform", "PEM"});
    EXPECT_TRUE(signed_data.ok()) << signed_data.err;
    return platform::text::Utf8ToUtf16(signed_data.out);
  }
};

TEST_F(FileNames, ANameTheCodePageCannotCarryIsRefusedAndItsTwinsAreLeftAlone) {
  const struct Name {
    const char* why;
    std::u16string name;            // the caller's name, inside the row's folder
    std::vector<std::string> twins;  // what it would have become, each a file that exists
  } names[] = {
      // A Cyrillic letter: Windows-1250 writes its default character.
      {"a letter Windows-1250 lacks", u"\u0436.txt", {"?.txt"}},
      // A character outside the BMP, two UTF-16 units: one or two default characters.
      {"a character outside the BMP", u"\U0001F512.txt", {"?.txt", "??.txt"}},
      // A NUL inside the name: cut there, or taken as the default character.
      {"a NUL inside the name", std::u16string(u"a\0b.txt", 7), {"a", "a?b.txt"}},
  };
  // Each call takes the caller's name where a name goes: an input list, a single input, an
  // output list or a destination. Its result is what the caller sees.
  using Call = std::function<LONG(const std::u16string& name, const fs::path& folder)>;
  const platform::Bstr message(u"message");
  const struct Export {
    const char* name;
    Call call;
  } exports[] = {
      {"SignFileW",
       [&](const std::u16string& name, const fs::path&) {
         platform::Bstr files(name), out;
         return Fn<LONG(BSTR, BSTR*, LONG)>("SignFileW")(files.get(), out.out(), 1);
       }},
      {"EncodeFileW",
       [&](const std::u16string& name, const fs::path&) {
         platform::Bstr files(name), out;
         return Fn<LONG(BSTR, BSTR*)>("EncodeFileW")(files.get(), out.out());
       }},
      {"GetHashFileW",
       [&](const std::u16string& name, const fs::path&) {
         platform::Bstr files(name), out;
         return Fn<LONG(BSTR, LONG, BSTR*)>("GetHashFileW")(files.get(), 4, out.out());
       }},
      // The name second in a list of two: the first file is not what is refused.
      {"SignFileToFileW, input list",
       [&](const std::u16string& name, const fs::path& folder) {
         platform::Bstr files(U(folder / "ok.txt") + u"|" + name);
         platform::Bstr out(U(folder / "out.p7s"));
         return Fn<LONG(BSTR, BSTR, LONG)>("SignFileToFileW")(files.get(), out.get(), 1);
       }},
      {"SignFileToFileW, output list",
       [&](const std::u16string& name, const fs::path& folder) {
         platform::Bstr files(U(folder / "ok.txt")), out(name);
         return Fn<LONG(BSTR, BSTR, LONG)>("SignFileToFileW")(files.get(), out.get(), 1);
       }},
      {"EncodeToFileW",
       [&](const std::u16string& name, const fs::path&) {
         platform::Bstr out(name);
         return Fn<LONG(BSTR, BSTR)>("EncodeToFileW")(message.get(), out.get());
       }},
      {"DecodeFromFileW",
       [&](const std::u16string& name, const fs::path&) {
         platform::Bstr file(name);
         return Fn<LONG(BSTR)>("DecodeFromFileW")(file.get());
       }},
      // A signature openssl made over the twin "?.txt" would verify for the caller's name.
      {"VerifyFileDetachedW",
       [&](const std::u16string& name, const fs::path& folder) {
         platform::Bstr signature(DetachedSignatureByOpenssl(folder / "?.txt"));
         platform::Bstr files(name);
         return Fn<LONG(BSTR, BSTR)>("VerifyFileDetachedW")(signature.get(), files.get());
       }},
      {"LastMessageSaveAsW",
       [&](const std::u16string& name, const fs::path&) {
         platform::Bstr encoded;
         EXPECT_EQ(Fn<LONG(BSTR, BSTR*)>("EncodeW")(message.get(), encoded.out()), 0);
         platform::Bstr destination(name);
         return Fn<LONG(BSTR)>("LastMessageSaveAsW")(destination.get());
       }},
  };
  int folders = 0;
  for (const Name& row : names) {
    SCOPED_TRACE(row.why);
    for (const Export& e : exports) {
      SCOPED_TRACE(e.name);
      const fs::path folder = work_ / std::to_string(folders++);
      fs::create_directories(folder);
      ASSERT_TRUE(testing_support::WriteFileBytes(folder / "ok.txt", "a file of the caller's"));
      ASSERT_TRUE(testing_support::WriteFileBytes(folder / "?.txt", kTwinContent));
      for (const std::string& twin : row.twins) {
        ASSERT_TRUE(testing_support::WriteFileBytes(folder / twin, kTwinContent));
      }
      const std::u16string name = U(folder) + u"/" + row.name;
      EXPECT_EQ(e.call(name, folder), 1);
      EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), 1);
      for (const std::string& twin : row.twins) {
        EXPECT_EQ(testing_support::ReadFileText(folder / twin), kTwinContent) << twin;
      }
      EXPECT_FALSE(fs::exists(folder / "out.p7s"));
    }
  }
  // The twin's own name is a legal one: read and verified as any other.
  const fs::path folder = work_ / "twin";
  fs::create_directories(folder);
  ASSERT_TRUE(testing_support::WriteFileBytes(folder / "?.txt", kTwinContent));
  platform::Bstr signature(DetachedSignatureByOpenssl(folder / "?.txt"));
  platform::Bstr files(U(folder / "?.txt"));
  EXPECT_EQ(Fn<LONG(BSTR, BSTR)>("VerifyFileDetachedW")(signature.get(), files.get()), 0);
}

// A BSTR may count its terminating NUL: a name that only NULs follow is the name before them.
TEST_F(FileNames, ANulThatEndsTheNameIsItsEnd) {
  ASSERT_TRUE(testing_support::WriteFileBytes(work_ / "data.txt", kTwinContent));
  platform::Bstr signature(DetachedSignatureByOpenssl(work_ / "data.txt"));
  platform::Bstr files(U(work_ / "data.txt") + std::u16string(2, u'\0'));
  EXPECT_EQ(Fn<LONG(BSTR, BSTR)>("VerifyFileDetachedW")(signature.get(), files.get()), 0);
}

}  // namespace
