// Tokens of the openssl tool's TSA checked through the exported VerifyTimeStamp... functions, as
// a caller holds them: over a text, over the contents of the listed files (not over the text of
// the list), as Base64 text or as a file, and with a signature that does not verify.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "tests/crypto_module/module_exports_test_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/test_tsa.h"

namespace {

namespace fs = std::filesystem;
using platform::Bstr;

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class TimeStampVerifyExports : public crypto_module_testing::ModuleExportsTest {
 protected:
  void BeforeModuleLoads() override {
    dir_ = state_->root() / "tokens";
    fs::create_directories(dir_);
    const testing_support::ProcessResult tsa = testing_support::MakeTestTsa(dir_ / "tsa");
    ASSERT_TRUE(tsa.ok()) << tsa.err;
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModuleExportsTest::SetUp());
    Fn<LONG(LONG)>("SetCfgWarningDlgW")(0);
    ASSERT_EQ(Fn<LONG(LONG)>("SetCfgVerifyTimeStampW")(0), 0);  // the TSA is its own root
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgCodePageNumberW")(1), 0);
  }

  // Token: the TSA's token (DER) over the bytes `data`, written to `name`.
  fs::path Token(const std::string& data, const std::string& name) {
    EXPECT_TRUE(testing_support::WriteFileBytes(dir_ / (name + ".in"), data));
    const testing_support::ProcessResult query = testing_support::RunProcess(
        {"openssl", "ts", "-query", "-data", (dir_ / (name + ".in")).string(), "-sha256", "-cert",
         "-out", (dir_ / (name + ".tsq")).string()});
    EXPECT_EQ(query.exit_code, 0) << query.err;
    const testing_support::ProcessResult reply = testing_support::RunProcess(
        {"openssl", "ts", "-reply", "-config", (dir_ / "tsa/tsa.cnf").string(), "-queryfile",
         (dir_ / (name + ".tsq")).string(), "-token_out", "-out", (dir_ / name).string()});
    EXPECT_EQ(reply.exit_code, 0) << reply.err;
    return dir_ / name;
  }
  // Base64: the file's bytes as one line of Base64.
  static std::u16string Base64(const fs::path& file) {
    return Widen(
        testing_support::RunProcess({"openssl", "base64", "-A", "-in", file.string()}).out);
  }
  // OpensslVerifies: `openssl ts -verify` of the token file over the data file.
  bool OpensslVerifies(const fs::path& token, const fs::path& data) {
    return testing_support::RunProcess({"openssl", "ts", "-verify", "-token_in", "-in",
                                        token.string(), "-data", data.string(), "-CAfile",
                                        (dir_ / "tsa/tsa.cert.pem").string()})
        .ok();
  }
  // Verify: the exported function `name` on the token and the data; its result, which the last
  // error repeats.
  LONG Verify(const char* name, const std::u16string& token, const std::u16string& data) {
    Bstr t(token), d(data);
    const LONG result = Fn<LONG(BSTR, BSTR)>(name)(t.get(), d.get());
    EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), result);
    return result;
  }

  fs::path dir_;
};

TEST_F(TimeStampVerifyExports, TheFileFormsStampTheContentsOfTheListedFiles) {
  const fs::path a = dir_ / "a.txt", b = dir_ / "b.bin";
  const std::string a_bytes = "Obsah prvního souboru\n";
  const std::string b_bytes("\x00\xFF\x01 druhý", 10);
  ASSERT_TRUE(testing_support::WriteFileBytes(a, a_bytes));
  ASSERT_TRUE(testing_support::WriteFileBytes(b, b_bytes));
  const fs::path over_a = Token(a_bytes, "a.tst");
  const fs::path over_both = Token(a_bytes + b_bytes, "ab.tst");
  const fs::path over_path = Token(a.string(), "path.tst");  // the text of the list
  ASSERT_TRUE(OpensslVerifies(over_a, a));
  const std::string both_lists = a.string() + "|" + b.string();
  struct Row {
    const char* what;
    fs::path token;
    std::string list;
    LONG number;
  } rows[] = {
      {"one file", over_a, a.string(), 0},
      {"two files, their contents one after another", over_both, both_lists, 0},
      {"a token over the file's name, not its contents", over_path, a.string(), 7005},
      {"a token over another file", over_a, b.string(), 7005},
      {"no file list", over_a, "", 22},
  };
  ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgToFileW")(1), 0);  // token files as DER
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Verify("VerifyTimeStampFileW", Base64(row.token), Widen(row.list)), row.number);
    EXPECT_EQ(Verify("VerifyTimeStampFileFromFileW", Widen(row.token.string()), Widen(row.list)),
              row.number);
  }
}

TEST_F(TimeStampVerifyExports, TextsAndASignatureThatDoesNotVerify) {
  // "Zpráva" as the ANSI code page has it.
  const fs::path token = Token("Zpr\xE1va", "text.tst");
  std::vector<BYTE> der = testing_support::ReadFileBytes(token);
  ASSERT_GT(der.size(), 256u);
  // The signature value closes the token (no unsigned attributes): one octet of it changed.
  der[der.size() - 17] ^= 0x01;
  const fs::path broken = dir_ / "broken.tst";
  ASSERT_TRUE(testing_support::WriteFileBytes(broken, der));
  ASSERT_TRUE(testing_support::WriteFileBytes(dir_ / "text.bin", "Zpr\xE1va"));
  ASSERT_TRUE(OpensslVerifies(token, dir_ / "text.bin"));
  ASSERT_FALSE(OpensslVerifies(broken, dir_ / "text.bin"));
  struct Row {
    const char* what;
    fs::path token;
    std::u16string data;
    LONG number;
  } rows[] = {
      {"the text stamped", token, u"Zpráva", 0},
      {"another text", token, u"Zpráva!", 7005},
      {"no text", token, u"", 21},
      {"a changed signature: the token's signature, not the message's", broken, u"Zpráva", 7008},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Verify("VerifyTimeStampW", Base64(row.token), row.data), row.number);
  }
  // The file form says the same of the changed signature.
  EXPECT_EQ(Verify("VerifyTimeStampFileW", Base64(broken), Widen((dir_ / "text.bin").string())),
            7008);
}

}  // namespace
