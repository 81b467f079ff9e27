// The plug-in entry points of the loaded module, as a host calls them by name with Windows-1250
// texts: signatures the openssl tool verifies, the batch list, the settings each call leaves, the
// opposite success senses, and attaching and detaching round trips.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/crypt/testing/trusted_test_pki.h"
#include "platform/crypt/testing/test_signer.h"
#include "platform/ui/scripted_responder.h"
#include "tests/crypto_module/module_exports_test_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/forked_child.h"
#include "tests/support/read_file.h"

namespace {

namespace fs = std::filesystem;

using Files2 = LONG(const char*, const char*);
using Files4 = LONG(const char*, const char*, const char*, const void*);

// OpensslVerify: runs `openssl cms -verify` with `arguments` trusting the test PKI; its status,
// and the verified content in *content.
int OpensslVerify(const std::vector<std::string>& arguments, std::string* content = nullptr) {
  std::vector<std::string> argv = {"openssl", "cms", "-verify", "-binary", "-inform", "DER",
                                   "-purpose", "any", "-CAfile",
                                   (crypt_testing::TestPki() / "ca-chain.pem").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const testing_support::ProcessResult verify = testing_support::RunProcess(argv);
  if (content != nullptr) *content = verify.out;
  return verify.exit_code;
}

// VerifiesDetached: whether openssl accepts the DER signature file over `data`.
bool VerifiesDetached(const fs::path& signature, const fs::path& data) {
  return OpensslVerify({"-in", signature.string(), "-content", data.string(), "-out",
                        "/dev/null"}) == 0;
}

class PluginEntries : public crypto_module_testing::ModuleExportsTest {
 protected:
  void BeforeModuleLoads() override {
    crypt_testing::AddTestSignerToMy();
    ASSERT_NO_FATAL_FAILURE(crypt_testing::TrustTestPki());
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModuleExportsTest::SetUp());
    Fn<LONG(LONG)>("SetCfgWarningDlgW")(0);
    const std::string pem =
        testing_support::ReadFileText(crypt_testing::TestPki() / "sign.cert.pem");
    platform::Bstr text(std::u16string(pem.begin(), pem.end()));
    ASSERT_EQ(Fn<LONG(BSTR)>("SetDefaultCertSenderSignaturePemW")(text.get()), 0);
  }

  // Setting: a SHORT or LONG setting read through its exported getter.
  template <typename T>
  T Setting(const char* getter) {
    T value = -1;
    EXPECT_EQ(Fn<LONG(T*)>(getter)(&value), 0) << getter;
    return value;
  }
  LONG LastError() { return Fn<LONG()>("GetLastErrorNumberW")(); }
  // Write: a file of the work folder named by the UTF-8 `name`; its path.
  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = work_ / name;
    EXPECT_TRUE(testing_support::WriteFileBytes(path, bytes)) << path;
    return path;
  }
  // Ansi: the path a host passes for the work folder's file named `ansi` in Windows-1250.
  std::string Ansi(const std::string& ansi) { return work_.string() + "/" + ansi; }
};

TEST_F(PluginEntries, SignMakesDerSignaturesOpensslVerifiesAndLeavesItsSettings) {
  const fs::path a = Write("a.txt", "first file\n");
  const fs::path b = Write("b.bin", std::string("\0\x01\x02 second", 9));
  ASSERT_EQ(Fn<Files2>("elo_sign")((a.string() + "|" + b.string()).c_str(),
                                   (a.string() + ".esg|" + b.string() + ".esg").c_str()),
            1);
  EXPECT_TRUE(VerifiesDetached(a.string() + ".esg", a));
  EXPECT_TRUE(VerifiesDetached(b.string() + ".esg", b));
  EXPECT_FALSE(VerifiesDetached(a.string() + ".esg", b));
  EXPECT_EQ(Setting<SHORT>("GetCfgToFileW"), 3);
  EXPECT_EQ(Setting<SHORT>("GetCfgFileSeparatorW"), 1);
  EXPECT_EQ(Setting<LONG>("GetCfgCertSenderSignatureNumberW"), 1);
  // Failure is 0, with the reason in the engine's last error.
  EXPECT_EQ(Fn<Files2>("elo_sign")(Ansi("missing.txt").c_str(), Ansi("missing.esg").c_str()), 0);
  EXPECT_NE(LastError(), 0);
  EXPECT_FALSE(fs::exists(work_ / "missing.esg"));
}

TEST_F(PluginEntries, SignBatchSignsEachListedFileUnderItsEsgName) {
  // "smlouva č. 1.txt" and "příloha.txt", named in the list in Windows-1250.
  const fs::path contract = Write("smlouva č. 1.txt", "contract");
  const fs::path annex = Write("příloha.txt", "annex");
  const std::string list = Ansi("smlouva \xE8. 1.txt") + ";the contract\r\n" +
                           Ansi("p\xF8\xEDloha.txt") + "\n";
  const fs::path list_file = Write("seznam.lst", list);
  ASSERT_EQ(Fn<LONG(const char*, const void*)>("elo_sign_batch")(list_file.c_str(), nullptr), 0);
  EXPECT_TRUE(VerifiesDetached(work_ / "smlouva č. 1.txt.esg", contract));
  EXPECT_TRUE(VerifiesDetached(work_ / "příloha.txt.esg", annex));
  EXPECT_EQ(Setting<SHORT>("GetCfgToFileW"), 3);
  // The same signing through elo_sign reports success as 1: the opposite sense.
  const std::string annex_ansi = Ansi("p\xF8\xEDloha.txt");
  EXPECT_EQ(Fn<Files2>("elo_sign")(annex_ansi.c_str(), (annex_ansi + ".second.esg").c_str()), 1);
  EXPECT_TRUE(VerifiesDetached(work_ / "příloha.txt.second.esg", annex));
  // A list naming a file that is not there gives the operation's number itself.
  const fs::path bad_list = Write("bad.lst", Ansi("chyb\xED.txt") + "\n");
  const LONG failed =
      Fn<LONG(const char*, const void*)>("elo_sign_batch")(bad_list.c_str(), nullptr);
  EXPECT_NE(failed, 0);
  EXPECT_EQ(LastError(), failed);
}

// Lines without a path name no file: each listed file's signature lands under its own name, and
// nothing under ".esg". The host's working folder is the work folder, which the relative names
// of the list are in.
TEST_F(PluginEntries, SignBatchPassesOverLinesWithoutAPath) {
  const fs::path a = Write("a.txt", "first file\n");
  const fs::path b = Write("b.txt", "second file\n");
  struct Row {
    const char* why;
    std::string list;
  } rows[] = {
      {"an empty first line", "\r\na.txt\r\nb.txt"},
      {"an empty line between the files", "a.txt\n\nb.txt\n"},
      {"a comment alone and empty last lines", ";seznam\r\na.txt\r\nb.txt\r\n\r\n\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    for (const char* old : {"a.txt.esg", "b.txt.esg"}) fs::remove(work_ / old);
    const fs::path list_file = Write("seznam.lst", row.list);
    const int status = testing_support::RunForked([&] {
      if (::chdir(work_.c_str()) != 0) return 2;
      return Fn<LONG(const char*, const void*)>("elo_sign_batch")(list_file.c_str(), nullptr) == 0
                 ? 0
                 : 1;
    });
    ASSERT_TRUE(testing_support::ExitedWith(status, 0));
    EXPECT_TRUE(VerifiesDetached(work_ / "a.txt.esg", a));
    EXPECT_TRUE(VerifiesDetached(work_ / "b.txt.esg", b));
    EXPECT_FALSE(VerifiesDetached(work_ / "a.txt.esg", b));
    EXPECT_FALSE(fs::exists(work_ / ".esg"));
    // The list, the two files and their two signatures: nothing else was written.
    EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 5);
  }
}

// A NUL byte in a line's path would cut the input path there but not its signature path: such a
// list is refused before any file is signed, and the same list without it signs every file.
TEST_F(PluginEntries, SignBatchRefusesAPathHoldingANulBeforeWritingAnything) {
  const fs::path a = Write("a.txt", "first file\n");
  const fs::path b = Write("b.txt", "second file\n");
  const fs::path c = Write("c.txt", "third file\n");
  using namespace std::string_literals;
  struct Row {
    const char* why;
    std::string list;
    int expected;
  } rows[] = {
      // The middle file would be opened as a signature and the last never signed.
      {"a NUL inside the middle path", "a.txt\nb.txt\0junk\nc.txt\n"s, 14},
      {"a NUL ending the first path of CR LF lines", "a.txt\0\r\nb.txt\r\nc.txt\r\n"s, 14},
      {"a NUL in the last path, without a line feed", "a.txt\nb.txt\nc.t\0xt"s, 14},
      // What follows ";" is no path: a NUL there harms nothing.
      {"a NUL in a comment only", "a.txt;x\0y\nb.txt\nc.txt\n"s, 0},
      {"the ordinary list", "a.txt\nb.txt\nc.txt\n"s, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    for (const char* old : {"a.txt.esg", "b.txt.esg", "c.txt.esg"}) fs::remove(work_ / old);
    const fs::path list_file = Write("seznam.lst", row.list);
    const int status = testing_support::RunForked([&] {
      if (::chdir(work_.c_str()) != 0) return 2;
      return static_cast<int>(
          Fn<LONG(const char*, const void*)>("elo_sign_batch")(list_file.c_str(), nullptr));
    });
    ASSERT_TRUE(testing_support::ExitedWith(status, row.expected));
    if (row.expected != 0) {
      // The list and the three files: nothing was written.
      EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 4);
      continue;
    }
    EXPECT_TRUE(VerifiesDetached(work_ / "a.txt.esg", a));
    EXPECT_TRUE(VerifiesDetached(work_ / "b.txt.esg", b));
    EXPECT_TRUE(VerifiesDetached(work_ / "c.txt.esg", c));
    EXPECT_FALSE(VerifiesDetached(work_ / "c.txt.esg", b));
    EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 7);
  }
}

TEST_F(PluginEntries, AnUnreadableListIs14AndTouchesNeitherSettingsNorTheLastError) {
  ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgToFileW")(0), 0);
  const fs::path piped = Write("piped.lst", "a.txt\nb|c.txt\n");
  const fs::path fifo = work_ / "fifo.lst";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path huge = Write("huge.lst", "");
  fs::resize_file(huge, std::uintmax_t{1} << 30);  // sparse: no gigabyte is written
  struct Row {
    const char* why;
    const char* list;
  } rows[] = {
      {"a missing list file", "/nonexistent/seznam.lst"},
      {"an entry holding '|'", piped.c_str()},
      {"no list file named", nullptr},
      {"an endless device", "/dev/zero"},
      {"a pipe nobody writes (never waited on)", fifo.c_str()},
      {"a gigabyte file", huge.c_str()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // A refused value leaves 42 as the engine's last error; reading a setting would clear it.
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgSignatureHashAlgorithmNumberW")(99), 42);
    EXPECT_EQ(Fn<LONG(const char*, const void*)>("elo_sign_batch")(row.list, nullptr), 14);
    EXPECT_EQ(LastError(), 42);
    EXPECT_EQ(Setting<SHORT>("GetCfgToFileW"), 0);
  }
}

TEST_F(PluginEntries, VerifyShowsTheResultsAndGivesTheNumber) {
  const fs::path data = Write("data.txt", "signed data");
  ASSERT_EQ(Fn<Files2>("elo_sign")(data.c_str(), (data.string() + ".esg").c_str()), 1);
  platform::ui::DialogAnswer ok;
  ok.result = 1;  // IDOK
  platform::ui::ScriptedDialogs dialogs(ok);
  // The host names the files first, the signature second.
  EXPECT_EQ(Fn<Files4>("elo_verify")(data.c_str(), (data.string() + ".esg").c_str(), nullptr,
                                     nullptr),
            0);
  EXPECT_EQ(dialogs.Requests().size(), 1u);  // the results list
  EXPECT_EQ(Setting<SHORT>("GetCfgToFileW"), 1);
  EXPECT_EQ(Setting<LONG>("GetCfgVerifyW"), 9);
  const fs::path changed = Write("changed.txt", "signed dato");
  const LONG failed = Fn<Files4>("elo_verify")(changed.c_str(), (data.string() + ".esg").c_str(),
                                               nullptr, nullptr);
  EXPECT_NE(failed, 0);
  EXPECT_EQ(LastError(), failed);
}

TEST_F(PluginEntries, AttachThenDetachGivesBackTheDataAndTheSignature) {
  const fs::path data = Write("zpráva.txt", "message body\r\n");
  const std::string data_ansi = Ansi("zpr\xE1va.txt");
  ASSERT_EQ(Fn<Files2>("elo_sign")(data_ansi.c_str(), (data_ansi + ".esg").c_str()), 1);
  // The host names the data first; the result is a signed file carrying it.
  const fs::path joined = work_ / "joined.p7m";
  ASSERT_EQ(Fn<Files4>("elo_attach_signatures")(data_ansi.c_str(), (data_ansi + ".esg").c_str(),
                                                joined.c_str(), nullptr),
            1);
  std::string content;
  EXPECT_EQ(OpensslVerify({"-in", joined.string()}, &content), 0);
  EXPECT_EQ(content, "message body\r\n");
  const fs::path out_data = work_ / "out.txt";
  const fs::path out_signature = work_ / "out.esg";
  ASSERT_EQ(Fn<Files4>("elo_detach_signatures")(joined.c_str(), out_data.c_str(),
                                                out_signature.c_str(), nullptr),
            1);
  EXPECT_EQ(testing_support::ReadFileText(out_data), "message body\r\n");
  EXPECT_TRUE(VerifiesDetached(out_signature, out_data));
  EXPECT_EQ(Setting<SHORT>("GetCfgToFileW"), 3);
  // Failures are 0.
  EXPECT_EQ(Fn<Files4>("elo_attach_signatures")(data_ansi.c_str(), Ansi("none.esg").c_str(),
                                                Ansi("none.p7m").c_str(), nullptr),
            0);
  EXPECT_NE(LastError(), 0);
  EXPECT_EQ(Fn<Files4>("elo_detach_signatures")(Ansi("none.p7m").c_str(), Ansi("x").c_str(),
                                                Ansi("y").c_str(), nullptr),
            0);
}

TEST_F(PluginEntries, TheHostsAnswersAndOneFunctionForBeginAndQuery) {
  EXPECT_EQ(Fn<LONG(const void*, const void*)>("elo_initialize")(nullptr, nullptr), 1);
  EXPECT_EQ(dlsym(module_, "elo_msign_querycfg"), dlsym(module_, "elo_msign_begin"));
  for (const void* reserved : {static_cast<const void*>(nullptr), static_cast<const void*>("x")}) {
    EXPECT_EQ(Fn<LONG(const void*)>("elo_msign_begin")(reserved), static_cast<LONG>(0x80000000u));
    EXPECT_EQ(Fn<LONG(const void*)>("elo_msign_querycfg")(reserved),
              static_cast<LONG>(0x80000000u));
  }
  EXPECT_EQ(Fn<LONG()>("elo_msign_end")(), static_cast<LONG>(0x80000000u));
}

}  // namespace
