// The installed system: `cmake --install` into a scratch prefix; the C example built there with
// the installed headers and pkg-config file as a host developer builds it, and the Python
// example through ctypes, each signing a file detached for `openssl cms` to verify; the installed
// nodrim-regsvr registering the installed modules for a C client that creates them by COM; and
// the RUNPATH of every built and installed module and tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/crypt/test_pki.h"
#include "platform/crypt/test_signer.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
};

// Shell: runs a sh script with positional arguments, stdout and stderr together.
Result Shell(const std::string& script, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = {"sh", "-c", script + " 2>&1", "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  Result r;
  r.out = crypt_testing::Run(argv, "", &r.status);
  return r;
}

// InstalledSystem: the build installed into a scratch prefix, with its own user state.
class InstalledSystem : public testing::Test {
 protected:
  void SetUp() override {
    prefix_ = state_.root() / "prefix";
    const Result install =
        Shell("\"$1\" --install \"$2\" --prefix \"$3\"", {NODRIM_CMAKE_COMMAND,
                                                           NODRIM_BINARY_DIR, prefix_.string()});
    ASSERT_EQ(install.status, 0) << install.out;
    modules_ = prefix_ / NODRIM_INSTALL_MODULE_DIR;
    work_ = state_.root() / "work";
    fs::create_directories(work_);
  }

  // BuildC: compiles C `source` into `output` against the installed headers and libraries, as
  // the README tells a host developer to, with every warning an error.
  void BuildC(const fs::path& source, const fs::path& output) {
    const Result cc = Shell(
        "PKG_CONFIG_PATH=\"$1\" && export PKG_CONFIG_PATH && "
        "\"$2\" -std=c11 -Wall -Wextra -Werror " NODRIM_SANITIZE_FLAGS
        " \"$3\" $(pkg-config --cflags --libs nodrim) -o \"$4\"",
        {(prefix_ / NODRIM_INSTALL_LIBDIR / "pkgconfig").string(), NODRIM_C_COMPILER,
         source.string(), output.string()});
    ASSERT_EQ(cc.status, 0) << cc.out;
  }

  // Trust: the test PKI's root and issuing CA put in place by the installed certstore tool.
  void TrustTestPki() {
    const fs::path pki = crypt_testing::TestPki();
    for (const auto& [store, file] : {std::pair{"ROOT", "root-ca.cert.pem"},
                                      std::pair{"CA", "intermediate-ca.cert.pem"}}) {
      const Result r = Shell("\"$1\" import \"$2\" \"$3\"",
                             {(prefix_ / "bin/nodrim-certstore").string(), store,
                              (pki / file).string()});
      ASSERT_EQ(r.status, 0) << r.out;
    }
  }

  // OpensslVerifies: whether `openssl cms` accepts the Base64 detached signature `signature`
  // over `content`, trusting the test PKI.
  static void ExpectOpensslVerifies(const fs::path& signature, const fs::path& content) {
    const Result r = Shell(
        "tr -d '\\r\\n' < \"$1\" | openssl base64 -d -A | openssl cms -verify -binary "
        "-inform DER -content \"$2\" -CAfile \"$3\" -purpose any -out /dev/null",
        {signature.string(), content.string(),
         (crypt_testing::TestPki() / "ca-chain.pem").string()});
    EXPECT_EQ(r.status, 0) << r.out;
  }

  testing_support::ScopedUserState state_;
  fs::path prefix_;
  fs::path modules_;
  fs::path work_;
};

TEST_F(InstalledSystem, HoldsEveryPartUnderThePrefix) {
  const std::vector<fs::path> parts = {
      modules_ / NODRIM_PLATFORM_FILE, modules_ / NODRIM_VARDEC_FILE,
      modules_ / NODRIM_TARVELO_FILE, modules_ / NODRIM_PLATFORM_QT_FILE,
      modules_ / NODRIM_VARDEC_UI_FILE, modules_ / NODRIM_TARVELO_UI_FILE,
      prefix_ / "bin/nodrim-regsvr", prefix_ / "bin/nodrim-certstore", prefix_ / "bin/nodrim-reg",
      prefix_ / NODRIM_INSTALL_INCLUDEDIR / "nodrim/nodrim_platform.h",
      prefix_ / NODRIM_INSTALL_INCLUDEDIR / "nodrim/vardec.h",
      prefix_ / NODRIM_INSTALL_INCLUDEDIR / "nodrim/tarvelo.h",
      prefix_ / NODRIM_INSTALL_LIBDIR / "pkgconfig/nodrim.pc"};
  for (const fs::path& part : parts) EXPECT_TRUE(fs::is_regular_file(part)) << part;
  // The tools run from the installed place, finding the platform library by their RUNPATH.
  const Result help = Shell("\"$1\" --help", {(prefix_ / "bin/nodrim-reg").string()});
  EXPECT_EQ(help.status, 0) << help.out;
}

TEST_F(InstalledSystem, CAndPythonExamplesSignDetachedAndVerify) {
  crypt_testing::AddTestSignerToMy();
  TrustTestPki();
  const fs::path message = work_ / "invoice.xml";
  crypt_testing::WriteFile(message, "<faktura cislo=\"1\"/>\n");

  const fs::path example = work_ / "sign_detached";
  BuildC(fs::path(NODRIM_SOURCE_DIR) / "examples/c/sign_detached.c", example);
  const fs::path c_signature = work_ / "invoice.c.p7s";
  const Result c = Shell("\"$1\" \"$2\" \"$3\"",
                         {example.string(), message.string(), c_signature.string()});
  EXPECT_EQ(c.status, 0) << c.out;
  EXPECT_NE(c.out.find("signed: 0\nverified: 0\n"), std::string::npos) << c.out;
  ExpectOpensslVerifies(c_signature, message);

  if (std::string(NODRIM_SANITIZE_FLAGS).size() > 0 &&
      std::string(NODRIM_SANITIZER_PRELOAD).empty()) {
    GTEST_SKIP() << "no sanitizer run-time to preload into python3 for this compiler";
  }
  const fs::path py_signature = work_ / "invoice.py.p7s";
  // Under the sanitizers their run-times come first; the interpreter's own leaks are not ours.
  const Result py = Shell(
      "NODRIM_LIBDIR=\"$1\" LD_PRELOAD=\"$2\" ASAN_OPTIONS=detect_leaks=0 python3 \"$3\" \"$4\" "
      "\"$5\"",
      {modules_.string(), NODRIM_SANITIZER_PRELOAD,
       (fs::path(NODRIM_SOURCE_DIR) / "examples/python/sign_detached.py").string(),
       message.string(), py_signature.string()});
  EXPECT_EQ(py.status, 0) << py.out;
  EXPECT_NE(py.out.find("signed: 0\nverified: 0\n"), std::string::npos) << py.out;
  ExpectOpensslVerifies(py_signature, message);
}

TEST_F(InstalledSystem, RegisteredFromTheInstalledPlaceModulesAreCreatedByCom) {
  for (const char* module : {NODRIM_VARDEC_FILE, NODRIM_TARVELO_FILE}) {
    const Result r = Shell("\"$1\" register \"$2\"", {(prefix_ / "bin/nodrim-regsvr").string(),
                                                      (modules_ / module).string()});
    ASSERT_EQ(r.status, 0) << r.out;
  }
  // The class names the installed file, as the installed registry tool shows.
  const Result server = Shell(
      "\"$1\" query 'HKCR\\CLSID\\{4ADC518E-B607-11D4-B395-0001020F4519}\\InprocServer32' /ve",
      {(prefix_ / "bin/nodrim-reg").string()});
  EXPECT_EQ(server.status, 0) << server.out;
  EXPECT_NE(server.out.find("REG_SZ    " + fs::canonical(modules_ / NODRIM_VARDEC_FILE).string()),
            std::string::npos)
      << server.out;

  const fs::path client = work_ / "com_client";
  BuildC(fs::path(NODRIM_SOURCE_DIR) / "tests/install/com_client.c", client);
  const Result run = Shell("\"$1\"", {client.string()});
  ASSERT_EQ(run.status, 0) << run.out;
  for (const char* line :
       {"init=0\n", "progid=0\n", "clsid={4ADC518E-B607-11D4-B395-0001020F4519}\n",
        "clsid_is_palvex=1\n", "create=0\n", "about_slot=0\n", "about_export=0\n",
        "about_same=1\n", "put_code_page=0\n", "code_page=5\n", "query_unknown=0\n",
        "portal_create=0\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  }
}

// RunpathEntries: the RUNPATH and RPATH entries of an ELF file, empty ones kept; nullopt-like
// empty vector with `elf` false for a file that is not ELF.
std::vector<std::string> RunpathEntries(const fs::path& file, bool* elf) {
  const Result r = Shell("readelf -d \"$1\"", {file.string()});
  *elf = r.status == 0 && r.out.find("Not an ELF file") == std::string::npos;
  std::vector<std::string> entries;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(RUNPATH)") == std::string::npos && line.find("(RPATH)") == std::string::npos) {
      continue;
    }
    const size_t open = line.find('[');
    const size_t close = line.rfind(']');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string list = line.substr(open + 1, close - open - 1);
    size_t start = 0;
    while (true) {
      const size_t colon = list.find(':', start);
      entries.push_back(list.substr(start, colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  return entries;
}

TEST_F(InstalledSystem, NoModuleOrToolHasAnEmptyOrRelativeRunpathEntry) {
  struct Folder {
    const char* why;
    fs::path path;
    bool origin_only;  // installed files carry no absolute path of the build machine
  };
  const fs::path build(NODRIM_BINARY_DIR);
  const Folder folders[] = {
      {"installed modules", modules_, true},
      {"installed tools", prefix_ / "bin", true},
      {"built modules", build / "lib", false},
      {"built programs", build / "bin", false},
  };
  for (const Folder& folder : folders) {
    SCOPED_TRACE(folder.why);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder.path)) {
      if (!entry.is_regular_file()) continue;
      bool elf = false;
      const std::vector<std::string> runpath = RunpathEntries(entry.path(), &elf);
      if (!elf) continue;
      ++files;
      for (const std::string& item : runpath) {
        SCOPED_TRACE(entry.path().string() + ": \"" + item + "\"");
        // An empty or relative entry is searched from the caller's current folder.
        const bool from_origin = item.rfind("$ORIGIN", 0) == 0;
        EXPECT_TRUE(from_origin || (!folder.origin_only && item.rfind("/", 0) == 0));
      }
    }
    EXPECT_GT(files, 0);
  }
}

}  // namespace
