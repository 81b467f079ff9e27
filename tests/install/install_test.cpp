// The installed system: `cmake --install` into a scratch prefix; the C example built there with
// the installed headers and pkg-config file as a host developer builds it, and the Python
// example through ctypes, each signing a file detached for `openssl cms` to verify, and each
// printing the module's text and reason for a failure; the walk of a caller from an identity made with
// openssl to signatures and an envelope that stock `openssl cms` reads, and a filing sent to the
// test gateway from C; the installed nodrim-regsvr registering the installed modules for a C
// client that creates them by COM; and the RUNPATH of every built and installed module and tool.
// The README's host-program lines are taken from it and run as printed: its C lines compiled as
// they stand by its build line with the installed helper, its envelope section with openssl both
// ways, its send-filing recipe and its time-stamp section against local peers, and its openssl
// line reading the signing example's output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/crypt/testing/test_pki.h"
#include "platform/crypt/testing/test_signer.h"
#include "tests/gateway/test_gateway.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::ReadFileText;
using testing_support::RunProcess;
using testing_support::RunShell;

// Utf8Terminal: a program run as in a UTF-8 terminal, where its texts come as UTF-8.
ProcessOptions Utf8Terminal() {
  ProcessOptions options;
  options.environment = {{"LC_ALL", "C.UTF-8"}};
  return options;
}

// WithoutDisplay: `argv` run with no display of any kind, so that nothing can be asked.
std::vector<std::string> WithoutDisplay(std::vector<std::string> argv) {
  argv.insert(argv.begin(),
              {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"});
  return argv;
}

// InstalledSystem: the build installed into a scratch prefix, with its own user state.
class InstalledSystem : public testing::Test {
 protected:
  void SetUp() override {
    prefix_ = state_.root() / "prefix";
    const ProcessResult install = RunProcess(
        {NODRIM_CMAKE_COMMAND, "--install", NODRIM_BINARY_DIR, "--prefix", prefix_.string()});
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    modules_ = prefix_ / NODRIM_INSTALL_MODULE_DIR;
    examples_ = prefix_ / NODRIM_INSTALL_EXAMPLES_DIR;
    work_ = state_.root() / "work";
    fs::create_directories(work_);
  }

  // BuildC: compiles C `source` into `output` against the installed headers and libraries, as
  // the README tells a host developer to, with every warning an error.
  void BuildC(const fs::path& source, const fs::path& output) {
    // The shell splits the sanitizer flags and pkg-config's answer into words, as a build does.
    const ProcessResult cc = RunShell(
        "PKG_CONFIG_PATH=\"$1\" && export PKG_CONFIG_PATH && "
        "\"$2\" -std=c11 -Wall -Wextra -Werror " NODRIM_SANITIZE_FLAGS
        " \"$3\" $(pkg-config --cflags --libs nodrim) -o \"$4\"",
        {(prefix_ / NODRIM_INSTALL_LIBDIR / "pkgconfig").string(), NODRIM_C_COMPILER,
         source.string(), output.string()});
    ASSERT_EQ(cc.exit_code, 0) << cc.out << cc.err;
  }

  // Trust: the test PKI's root and issuing CA put in place by the installed certstore tool.
  void TrustTestPki() {
    const fs::path pki = crypt_testing::TestPki();
    for (const auto& [store, file] : {std::pair{"ROOT", "root-ca.cert.pem"},
                                      std::pair{"CA", "intermediate-ca.cert.pem"}}) {
      const ProcessResult r = RunProcess(
          {(prefix_ / "bin/nodrim-certstore").string(), "import", store, (pki / file).string()});
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    }
  }

  // OpensslVerifies: whether `openssl cms` accepts the DER detached signature `signature` over
  // `content`, trusting the test PKI, by the line the README prints.
  static void ExpectOpensslVerifies(const fs::path& signature, const fs::path& content) {
    const ProcessResult r = RunProcess(
        {"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", signature.string(),
         "-content", content.string(), "-CAfile",
         (crypt_testing::TestPki() / "ca-chain.pem").string(), "-purpose", "any", "-out",
         "/dev/null"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }

  // RunReadmeBlock: the first code block after `heading` in the README, run by bash as printed,
  // in the work folder (where examples/ and tests/ name the source's) with the installed tools on
  // PATH, the installed pkg-config file found and mktemp's folders inside the work folder; `cc`
  // is the build's C compiler with its sanitizer flags. Background jobs the block starts end
  // with it.
  ProcessResult RunReadmeBlock(const std::string& heading,
                               const std::vector<std::pair<std::string, std::string>>& replace =
                                   {}) {
    return RunReadmeLines(ReadmeBlock(heading), replace);
  }

  // RunReadmeLines: README lines `block` run as RunReadmeBlock runs them, each `replace` pair's
  // first text replaced by its second first.
  ProcessResult RunReadmeLines(std::string block,
                               const std::vector<std::pair<std::string, std::string>>& replace) {
    for (const auto& [from, to] : replace) {
      for (size_t at = block.find(from); at != std::string::npos;
           at = block.find(from, at + to.size())) {
        block.replace(at, from.size(), to);
      }
    }
    for (const char* folder : {"examples", "tests"}) {
      std::error_code ec;
      fs::create_directory_symlink(fs::path(NODRIM_SOURCE_DIR) / folder, work_ / folder, ec);
    }
    const std::string prelude =
        "set -e; trap 'kill $(jobs -p) 2>/dev/null || true' EXIT; cd \"$1\"; "
        "export PATH=\"$2:$PATH\" PKG_CONFIG_PATH=\"$3\"; "
        "compiler=$4; cc() { \"$compiler\" " NODRIM_SANITIZE_FLAGS " \"$@\"; }\n";
    ProcessOptions options = Utf8Terminal();
    options.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=1");
    options.environment.emplace_back("TMPDIR", work_.string());
    // bash, the shell of a user's terminal, which the README's lines are written for.
    return RunProcess({"bash", "-c", prelude + block, "bash", work_.string(),
                       (prefix_ / "bin").string(),
                       (prefix_ / NODRIM_INSTALL_LIBDIR / "pkgconfig").string(), NODRIM_C_COMPILER},
                      options);
  }

  // ReadmeBlock: the lines of the indented block after the line `heading` (the first, or the
  // one after `skip` others), unindented.
  static std::string ReadmeBlock(const std::string& heading, int skip = 0) {
    std::istringstream lines(ReadFileText(fs::path(NODRIM_SOURCE_DIR) / "README.md"));
    std::string line;
    while (std::getline(lines, line) && line != heading) {
    }
    std::string block;
    bool inside = false;
    while (std::getline(lines, line)) {
      if (line.rfind("    ", 0) == 0) {
        inside = true;
        block += line.substr(4) + "\n";
      } else if (inside && !line.empty()) {
        if (skip-- == 0) break;
        block.clear();
        inside = false;
      } else if (inside) {
        block += "\n";
      }
    }
    return block;
  }

  // PythonExample: the Python example run on the installed modules; under the sanitizers their
  // run-times come first, and the interpreter's own leaks are not ours.
  ProcessOptions PythonExample() const {
    ProcessOptions options;
    options.environment = {{"NODRIM_LIBDIR", modules_.string()},
                           {"LD_PRELOAD", NODRIM_SANITIZER_PRELOAD},
                           {"ASAN_OPTIONS", "detect_leaks=0"}};
    return options;
  }

  testing_support::ScopedUserState state_;
  fs::path prefix_;
  fs::path modules_;
  fs::path examples_;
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
      prefix_ / NODRIM_INSTALL_LIBDIR / "pkgconfig/nodrim.pc",
      // The examples with the C helpers a host program includes.
      examples_ / "c/bstr_text.h", examples_ / "c/report.h", examples_ / "c/sign_detached.c",
      examples_ / "c/envelope.c", examples_ / "python/sign_detached.py",
      examples_ / "podani.xml"};
  for (const fs::path& part : parts) EXPECT_TRUE(fs::is_regular_file(part)) << part;
  const ProcessResult examplesdir = RunShell(
      "PKG_CONFIG_PATH=\"$1\" pkg-config --variable=examplesdir nodrim",
      {(prefix_ / NODRIM_INSTALL_LIBDIR / "pkgconfig").string()});
  EXPECT_EQ(fs::weakly_canonical(testing_support::TrimmedNewlines(examplesdir.out)),
            fs::weakly_canonical(examples_))
      << examplesdir.out << examplesdir.err;
  // The tools run from the installed place, finding the platform library by their RUNPATH.
  const ProcessResult help = RunProcess({(prefix_ / "bin/nodrim-reg").string(), "--help"});
  EXPECT_EQ(help.exit_code, 0) << help.out << help.err;
}

TEST_F(InstalledSystem, CAndPythonExamplesSignDetachedAndVerify) {
  crypt_testing::AddTestSignerToMy();
  TrustTestPki();
  const fs::path message = work_ / "invoice.xml";
  ASSERT_TRUE(testing_support::WriteFileBytes(message, "<faktura cislo=\"1\"/>\n"));

  const fs::path example = work_ / "sign_detached";
  BuildC(fs::path(NODRIM_SOURCE_DIR) / "examples/c/sign_detached.c", example);
  const fs::path c_signature = work_ / "invoice.c.p7s";
  const ProcessResult c = RunProcess({example.string(), message.string(), c_signature.string()});
  EXPECT_EQ(c.exit_code, 0) << c.out << c.err;
  EXPECT_NE(c.out.find("signed: 0\nverified: 0\n"), std::string::npos) << c.out;
  ExpectOpensslVerifies(c_signature, message);

  if (std::string(NODRIM_SANITIZE_FLAGS).size() > 0 &&
      std::string(NODRIM_SANITIZER_PRELOAD).empty()) {
    GTEST_SKIP() << "no sanitizer run-time to preload into python3 for this compiler";
  }
  const fs::path py_signature = work_ / "invoice.py.p7s";
  const ProcessResult py = RunProcess(
      {"python3", (fs::path(NODRIM_SOURCE_DIR) / "examples/python/sign_detached.py").string(),
       message.string(), py_signature.string()},
      PythonExample());
  EXPECT_EQ(py.exit_code, 0) << py.out << py.err;
  EXPECT_NE(py.out.find("signed: 0\nverified: 0\n"), std::string::npos) << py.out;
  ExpectOpensslVerifies(py_signature, message);
}

// The README's Python lines that make and read a BSTR, run as printed on the installed platform
// library: a text out and back, one character outside the BMP counting two UTF-16 units.
TEST_F(InstalledSystem, ReadmePythonBstrLinesRoundTripAText) {
  if (std::string(NODRIM_SANITIZE_FLAGS).size() > 0 &&
      std::string(NODRIM_SANITIZER_PRELOAD).empty()) {
    GTEST_SKIP() << "no sanitizer run-time to preload into python3 for this compiler";
  }
  std::string lines = ReadmeBlock("### Signing from Python", 1);
  ASSERT_NE(lines.find("def new_bstr(text):"), std::string::npos) << lines;
  for (size_t at = lines.find("/opt/nodrim/lib/nodrim"); at != std::string::npos;
       at = lines.find("/opt/nodrim/lib/nodrim", at + 1)) {
    lines.replace(at, std::string("/opt/nodrim/lib/nodrim").size(), modules_.string());
  }
  const ProcessResult py = RunProcess(
      {"python3", "-c",
       lines + "\nb = new_bstr(\"Kořenová CA \\U0001F600\")\n"
               "print(platform.SysStringLen(b))\nprint(take_text(b))\n"
               "print(repr(take_text(BSTR())))\n"},
      PythonExample());
  EXPECT_EQ(py.exit_code, 0) << py.out << py.err;
  EXPECT_EQ(py.out, "14\nKořenová CA \U0001F600\n''\n") << py.err;
}

TEST_F(InstalledSystem, ExamplesPrintTheModulesTextForAFailure) {
  // No certificate in "MY": signing fails, and the caller sees why (the default language is
  // Czech).
  const fs::path message = work_ / "invoice.xml";
  ASSERT_TRUE(testing_support::WriteFileBytes(message, "<faktura/>\n"));
  const std::string why =
      "signed: 3018 (Ve vašem osobním úložišti nebyl nalezen platný certifikát s odpovídajícím "
      "soukromým klíčem.)\n";
  const fs::path example = work_ / "sign_detached";
  BuildC(fs::path(NODRIM_SOURCE_DIR) / "examples/c/sign_detached.c", example);
  const ProcessResult c =
      RunProcess({example.string(), message.string(), (work_ / "c.p7s").string()}, Utf8Terminal());
  EXPECT_EQ(c.exit_code, 1) << c.out << c.err;
  EXPECT_NE(c.out.find(why), std::string::npos) << c.out;

  // The portal's own failure: its code and its text.
  const fs::path sender = work_ / "send_filing";
  BuildC(fs::path(NODRIM_SOURCE_DIR) / "examples/c/send_filing.c", sender);
  const ProcessResult filing =
      RunProcess({sender.string(), "NIKDO", "VYU", message.string()}, Utf8Terminal());
  EXPECT_EQ(filing.exit_code, 1) << filing.out << filing.err;
  EXPECT_NE(filing.out.find("error code: -1001\n"), std::string::npos) << filing.out;
  EXPECT_NE(filing.out.find("output: Neznámá zkratka ZP - \"NIKDO\"\n"), std::string::npos)
      << filing.out;
  // The crypto module installed but not registered: the portal cannot create it.
  const ProcessResult unregistered = RunProcess(
      WithoutDisplay({sender.string(), "PILOT", "VYU", message.string()}), Utf8Terminal());
  EXPECT_EQ(unregistered.exit_code, 1) << unregistered.out << unregistered.err;
  EXPECT_NE(unregistered.out.find("error code: -1005\n"), std::string::npos) << unregistered.out;
  EXPECT_NE(unregistered.out.find("output: Nastala chyba ActiveX komponenty Vardec - Knihovna "
                                  "Vardec verze 4.2 nebo vyšší není pravděpodobně nainstalována "
                                  "v systému.\n"),
            std::string::npos)
      << unregistered.out;

  if (std::string(NODRIM_SANITIZE_FLAGS).size() > 0 &&
      std::string(NODRIM_SANITIZER_PRELOAD).empty()) {
    GTEST_SKIP() << "no sanitizer run-time to preload into python3 for this compiler";
  }
  const ProcessResult py = RunProcess(
      {"python3", (fs::path(NODRIM_SOURCE_DIR) / "examples/python/sign_detached.py").string(),
       message.string(), (work_ / "py.p7s").string()},
      PythonExample());
  EXPECT_EQ(py.exit_code, 1) << py.out << py.err;
  EXPECT_NE(py.out.find(why), std::string::npos) << py.out;

  // A folder without the modules: the example names the folder it tried and what to set.
  ProcessOptions nowhere = PythonExample();
  nowhere.environment[0].second = (work_ / "nowhere").string();
  const ProcessResult lost = RunProcess(
      {"python3", (fs::path(NODRIM_SOURCE_DIR) / "examples/python/sign_detached.py").string(),
       message.string(), (work_ / "py.p7s").string()},
      nowhere);
  EXPECT_EQ(lost.exit_code, 1) << lost.out << lost.err;
  EXPECT_NE(lost.err.find("cannot load libnodrim_platform.so from " +
                          (work_ / "nowhere").string() + " (NODRIM_LIBDIR)"),
            std::string::npos)
      << lost.err;
  EXPECT_NE(lost.err.find("set NODRIM_LIBDIR to the folder that holds libVardec.so"),
            std::string::npos)
      << lost.err;
  EXPECT_EQ(lost.err.find("Traceback"), std::string::npos) << lost.err;
}

// An identity of the caller's own, made by openssl: a root CA and three personal certificates
// issued by it (RSA, EC, and RSA whose key is to be kept protected), each in a PKCS#12 file under
// the passphrase in "pass". Serials 1001, 1002, 1003.
constexpr char kMakeIdentity[] = R"(set -e
cd "$1"
subject="/C=CZ/O=Vlastní kořen s.r.o."
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 30 -utf8 \
  -subj "$subject/CN=Kořenová CA" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
printf 'heslo1234\n' > pass
serial=1000
for name in rsa ec protected; do
  serial=$((serial + 1))
  if [ $name = ec ]; then
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out $name.key
    usage=digitalSignature,nonRepudiation
  else
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out $name.key 2>/dev/null
    usage=digitalSignature,nonRepudiation,keyEncipherment
  fi
  openssl req -new -key $name.key -subj "$subject/CN=Jan Novák $name" -utf8 -out $name.csr
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,%s\n' $usage > $name.ext
  openssl x509 -req -in $name.csr -CA root.pem -CAkey root.key -set_serial 0x$serial -days 30 \
    -extfile $name.ext -out $name.pem 2>/dev/null
  openssl pkcs12 -export -in $name.pem -inkey $name.key -out $name.p12 -passout file:pass
done
)";

TEST_F(InstalledSystem, CallerWalksFromItsOwnIdentityToMessagesStockOpensslReads) {
  const fs::path id = work_ / "identity";
  fs::create_directories(id);
  const ProcessResult made = RunShell(kMakeIdentity, {id.string()});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  // As the README shows: each PKCS#12 file imported, one protected, and the own root trusted.
  for (const auto& [protect, p12] : {std::pair{false, "rsa.p12"}, std::pair{false, "ec.p12"},
                                     std::pair{true, "protected.p12"}}) {
    std::vector<std::string> argv = {(prefix_ / "bin/nodrim-certstore").string(), "import-pfx"};
    if (protect) argv.push_back("--protect");
    argv.insert(argv.end(), {(id / p12).string(), "--passphrase-file", (id / "pass").string()});
    const ProcessResult r = RunProcess(argv);
    ASSERT_EQ(r.exit_code, 0) << p12 << r.out << r.err;
  }
  const ProcessResult root = RunProcess(
      {(prefix_ / "bin/nodrim-certstore").string(), "import", "ROOT", (id / "root.pem").string()});
  ASSERT_EQ(root.exit_code, 0) << root.out << root.err;

  const fs::path walk = work_ / "interop_walk";
  BuildC(fs::path(NODRIM_SOURCE_DIR) / "tests/install/interop_walk.c", walk);
  const fs::path file = work_ / "podani.xml";
  ASSERT_TRUE(testing_support::WriteFileBytes(file, "<podani>Žluťoučký kůň</podani>\n"));
  const std::string text = "Zkušební zpráva: příliš žluťoučký kůň";
  const std::string issuer = "C=CZ, O=Vlastní kořen s.r.o., CN=Kořenová CA";
  const std::string ca = (id / "root.pem").string();

  // Signed with each personal certificate, chosen by issuer and serial: detached over the file
  // and attached over the UTF-8 text, each verified by openssl with the own root alone.
  struct Signer {
    const char* serial;
    const char* algorithm;  // what openssl prints as the signature algorithm
  } signers[] = {{"1001", "rsaEncryption"}, {"10 02", "ecdsa-with-SHA256"}};
  for (const Signer& signer : signers) {
    SCOPED_TRACE(signer.serial);
    const fs::path detached = work_ / "detached.p7s";
    const fs::path attached = work_ / "attached.p7m";
    const ProcessResult r = RunProcess({walk.string(), "sign", issuer, signer.serial, file.string(),
                                        detached.string(), text, attached.string()},
                                       Utf8Terminal());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("verified detached: 0\n"), std::string::npos) << r.out;
    const ProcessResult verified = RunProcess(
        {"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", detached.string(),
         "-content", file.string(), "-CAfile", ca, "-purpose", "any", "-out", "/dev/null"});
    EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;
    const ProcessResult d = RunProcess(
        {"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", detached.string()});
    EXPECT_EQ(d.exit_code, 0) << d.out << d.err;
    const std::string signer_info = d.out.substr(std::min(d.out.find("signerInfos:"), d.out.size()));
    EXPECT_NE(signer_info.find("algorithm: sha256 "), std::string::npos) << d.out;
    EXPECT_NE(signer_info.find(std::string("algorithm: ") + signer.algorithm + " "),
              std::string::npos)
        << d.out;
    const ProcessResult a =
        RunProcess({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                    attached.string(), "-CAfile", ca, "-purpose", "any"});
    EXPECT_EQ(a.exit_code, 0) << a.out << a.err;
    EXPECT_NE(a.out.find(text), std::string::npos) << a.out;  // the text as UTF-8
  }

  // An AES-256 envelope for the RSA certificate, which stock openssl opens without the legacy
  // provider, and the module opens again.
  const fs::path envelope = work_ / "envelope.p7m";
  const ProcessResult e = RunProcess(
      {walk.string(), "encrypt", (id / "rsa.pem").string(), file.string(), envelope.string()},
      Utf8Terminal());
  ASSERT_EQ(e.exit_code, 0) << e.out << e.err;
  const ProcessResult opened = RunProcess(
      {"openssl", "cms", "-decrypt", "-binary", "-inform", "DER", "-in", envelope.string(),
       "-recip", (id / "rsa.pem").string(), "-inkey", (id / "rsa.key").string()});
  EXPECT_EQ(opened.exit_code, 0) << opened.out << opened.err;
  EXPECT_EQ(opened.out.rfind(ReadFileText(file), 0), 0u) << opened.out;
  const ProcessResult printed = RunProcess(
      {"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", envelope.string()});
  EXPECT_EQ(printed.exit_code, 0) << printed.err;
  EXPECT_NE(printed.out.find("aes-256-cbc"), std::string::npos) << printed.out;
  const fs::path decrypted = work_ / "decrypted.xml";
  const ProcessResult back =
      RunProcess({walk.string(), "decrypt", envelope.string(), decrypted.string()}, Utf8Terminal());
  EXPECT_EQ(back.exit_code, 0) << back.out << back.err;
  EXPECT_EQ(ReadFileText(decrypted), ReadFileText(file));

  // The protected key needs its passphrase asked, which cannot be done without a display.
  const ProcessResult locked = RunProcess(
      WithoutDisplay({walk.string(), "sign", issuer, "1003", file.string(),
                      (work_ / "locked.p7s").string(), text, (work_ / "locked.p7m").string()}),
      Utf8Terminal());
  EXPECT_EQ(locked.exit_code, 1) << locked.out << locked.err;
  EXPECT_NE(locked.out.find("signed detached: 501 (Nebylo možné použít soukromý klíč"),
            std::string::npos)
      << locked.out;

  // A persisted default signer serves every later program, which then signs without choosing
  // among the three certificates.
  const ProcessResult chosen = RunProcess({walk.string(), "default", (id / "ec.pem").string(),
                                           file.string(), (work_ / "default.p7s").string()},
                                          Utf8Terminal());
  EXPECT_EQ(chosen.exit_code, 0) << chosen.out << chosen.err;
  const fs::path example = work_ / "sign_detached";
  BuildC(fs::path(NODRIM_SOURCE_DIR) / "examples/c/sign_detached.c", example);
  const fs::path later = work_ / "later.p7s";
  const ProcessResult c =
      RunProcess({example.string(), file.string(), later.string()}, Utf8Terminal());
  EXPECT_EQ(c.exit_code, 0) << c.out << c.err;
  const ProcessResult signed_by =
      RunProcess({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", later.string()});
  const std::string later_signer =
      signed_by.out.substr(std::min(signed_by.out.find("signerInfos:"), signed_by.out.size()));
  EXPECT_NE(later_signer.find("algorithm: ecdsa-with-"), std::string::npos) << signed_by.out;

  // The README's C lines as they stand: choosing the signer by issuer and serial (the RSA
  // certificate), then signing with the persisted default (the EC one) from a UTF-8 name, then
  // reading why signing with the protected key failed; built by the README's line, with the
  // helper the install put beside the examples.
  const auto statements = [](const std::string& block, std::string* includes) {
    std::istringstream lines(block);
    std::string body;
    for (std::string line; std::getline(lines, line);) {
      (line.rfind("#", 0) == 0 ? *includes : body) += line + "\n";
    }
    return body;
  };
  std::string includes;
  const std::string choose = statements(ReadmeBlock("### Choosing the certificate"), &includes);
  const std::string texts = statements(ReadmeBlock("### Texts are BSTRs"), &includes);
  ASSERT_NE(choose.find("SysAllocString(u\"C=CZ, O=Vlastní kořen s.r.o., CN=Kořenová CA\")"),
            std::string::npos)
      << choose;
  ASSERT_NE(texts.find("BstrFromUtf8(argv[1])"), std::string::npos) << texts;
  const std::string why =
      statements(ReadmeBlock("### Message numbers a caller meets first"), &includes);
  ASSERT_NE(why.find("GetLastErrorInfoStrW(&reason)"), std::string::npos) << why;
  const std::string sign_and_verify =
      statements(ReadmeBlock("### Signing from C", 1), &includes);
  ASSERT_NE(sign_and_verify.find("VerifyFileFromFileDetachedW(signature, file)"),
            std::string::npos)
      << sign_and_verify;
  ASSERT_TRUE(testing_support::WriteFileBytes(
      work_ / "my_program.c",
      "#include <stdio.h>\n#include <vardec.h>\n" + includes +
          "int main(int argc, char** argv) {\n  if (argc != 7) return 2;\n"
          "  if (SetCfgWarningDlgW(vdHideWarningDlg) != 0) return 1;\n  int failed = 0;\n"
          "  {\n    BSTR file = BstrFromUtf8(argv[1]);\n    BSTR signature = BstrFromUtf8(argv[2]);\n" +
          choose +
          "    printf(\"chosen and signed: %d\\n\", (int)result);\n    failed |= result != 0;\n"
          "    SysFreeString(file);\n    SysFreeString(signature);\n  }\n"
          "  {\n    BSTR signature = BstrFromUtf8(argv[3]);\n" +
          texts +
          "    printf(\"signed: %d\\n\", (int)result);\n    failed |= result != 0;\n"
          "    SysFreeString(signature);\n  }\n"
          "  {\n    BSTR file = BstrFromUtf8(argv[1]);\n    BSTR signature = BstrFromUtf8(argv[4]);\n"
          "    BSTR issuer = SysAllocString(u\"" + issuer + "\");\n"
          "    BSTR serial = SysAllocString(u\"1003\");\n"
          "    LONG result = SetLastCertSenderSignatureForIssuerAndSNW(issuer, serial);\n"
          "    if (result == 0) {\n"
          "      result = SignFileToFileDetachedUseLastCertsW(file, signature, vdAddCertSignature, 0);\n"
          "    }\n    printf(\"protected: %d\\nreason: \", (int)result);\n" +
          why +
          "    printf(\"\\n\");\n    failed |= result != 501;\n"
          "    SysFreeString(issuer);\n    SysFreeString(serial);\n"
          "    SysFreeString(file);\n    SysFreeString(signature);\n  }\n"
          "  {\n    BSTR file = BstrFromUtf8(argv[1]);\n    BSTR signature = BstrFromUtf8(argv[5]);\n" +
          sign_and_verify +
          "    printf(\"signed and verified: %d\\n\", (int)result);\n    failed |= result != 0;\n"
          "    SysFreeString(file);\n    file = BstrFromUtf8(argv[6]);\n"
          "    printf(\"verified against another file: %d\\n\",\n"
          "           (int)VerifyFileFromFileDetachedW(signature, file));\n"
          "    SysFreeString(file);\n    SysFreeString(signature);\n  }\n  return failed;\n}\n"));
  const ProcessResult built =
      RunReadmeLines(ReadmeBlock("### Texts are BSTRs", 1), {{"/opt/nodrim", prefix_.string()}});
  ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
  const fs::path chosen_p7s = work_ / "chosen.p7s";
  const fs::path default_p7s = work_ / "default-signer.p7s";
  const fs::path changed = work_ / "podani-changed.xml";
  ASSERT_TRUE(testing_support::WriteFileBytes(changed, ReadFileText(file) + " "));
  const fs::path verified_p7s = work_ / "verified.p7s";
  const ProcessResult readme = RunProcess(
      WithoutDisplay({(work_ / "my_program").string(), file.string(), chosen_p7s.string(),
                      default_p7s.string(), (work_ / "protected.p7s").string(),
                      verified_p7s.string(), changed.string()}),
      Utf8Terminal());
  EXPECT_EQ(readme.exit_code, 0) << readme.out << readme.err;
  EXPECT_NE(readme.out.find("chosen and signed: 0\nsigned: 0\n"), std::string::npos) << readme.out;
  // What failed says only that the key could not be used; the reason says why.
  EXPECT_NE(readme.out.find("protected: 501\nreason: Chyba operačního systému číslo: 2148073506, "
                            "0x80090022 - Klíč potřebuje heslo nebo PIN a dialogové okno"),
            std::string::npos)
      << readme.out;
  // The signing section's lines verify what they signed, and the verification's number tells a
  // file that is not the one signed.
  EXPECT_NE(readme.out.find("signed and verified: 0\nverified against another file: 1020\n"),
            std::string::npos)
      << readme.out;
  // Each signature by the certificate its lines chose, as openssl reads them.
  for (const auto& [p7s, algorithm] : {std::pair{chosen_p7s, "algorithm: rsaEncryption"},
                                       std::pair{default_p7s, "algorithm: ecdsa-with-"}}) {
    const ProcessResult printed = RunShell(
        "tr -d '\\r\\n' < \"$1\" | openssl base64 -d -A | openssl cms -cmsout -print -inform DER",
        {p7s.string()});
    EXPECT_NE(printed.out.find(algorithm), std::string::npos) << p7s << printed.out;
  }
}

// The README's envelope section as printed, for a receiver of an identity made with openssl:
// its PKCS#12 file imported, its certificate and key at hand as jan.pem and jan.key. Then two
// receivers, each of whom openssl decrypts for, and a folder as the destination of a decryption.
TEST_F(InstalledSystem, ReadmeEnvelopeSectionRunsAsPrinted) {
  const fs::path id = work_ / "identity";
  fs::create_directories(id);
  const ProcessResult made = RunShell(kMakeIdentity, {id.string()});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const std::string certstore = (prefix_ / "bin/nodrim-certstore").string();
  for (const char* p12 : {"rsa.p12", "protected.p12"}) {
    const ProcessResult r = RunProcess(
        {certstore, "import-pfx", (id / p12).string(), "--passphrase-file", (id / "pass").string()});
    ASSERT_EQ(r.exit_code, 0) << p12 << r.out << r.err;
  }
  const ProcessResult root =
      RunProcess({certstore, "import", "ROOT", (id / "root.pem").string()});
  ASSERT_EQ(root.exit_code, 0) << root.out << root.err;
  fs::copy_file(id / "rsa.pem", work_ / "jan.pem");
  fs::copy_file(id / "rsa.key", work_ / "jan.key");
  ASSERT_TRUE(
      testing_support::WriteFileBytes(work_ / "invoice.xml", "<faktura>Žluťoučký kůň</faktura>\n"));

  const ProcessResult r = RunReadmeBlock("### Encrypting and decrypting from C");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("encrypted: 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("algorithm: aes-256-cbc (2.16.840.1.101.3.4.1.42)"), std::string::npos)
      << r.out;
  const size_t first = r.out.find("decrypted: 0\n");
  EXPECT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("decrypted: 0\n", first + 1), std::string::npos) << r.out;  // theirs too

  // Further receivers follow the first; openssl opens the envelope with each one's key.
  const std::string envelope = (work_ / "both.p7m").string();
  const ProcessResult both =
      RunProcess({(work_ / "envelope").string(), "encrypt", (work_ / "invoice.xml").string(),
                  envelope, (id / "rsa.pem").string(), (id / "protected.pem").string()},
                 Utf8Terminal());
  EXPECT_EQ(both.exit_code, 0) << both.out << both.err;
  for (const char* receiver : {"rsa", "protected"}) {
    SCOPED_TRACE(receiver);
    const ProcessResult opened = RunProcess(
        {"openssl", "cms", "-decrypt", "-binary", "-inform", "DER", "-in", envelope, "-recip",
         (id / (std::string(receiver) + ".pem")).string(), "-inkey",
         (id / (std::string(receiver) + ".key")).string()});
    EXPECT_EQ(opened.exit_code, 0) << opened.err;
    EXPECT_EQ(opened.out, ReadFileText(work_ / "invoice.xml"));
  }
  // The destination of a decryption is a file name; a folder there cannot be written.
  const ProcessResult into_folder = RunProcess(
      {(work_ / "envelope").string(), "decrypt", envelope, work_.string()}, Utf8Terminal());
  EXPECT_EQ(into_folder.exit_code, 1);
  EXPECT_NE(into_folder.out.find("decrypted: 20 (Nebylo možné vytvořit soubor.)\n"),
            std::string::npos)
      << into_folder.out;
}

TEST_F(InstalledSystem, FilingSentFromCReachesTheTestGateway) {
  crypt_testing::AddTestSignerToMy();
  TrustTestPki();
  // The portal creates the crypto module through COM: registered from the installed place.
  const ProcessResult reg = RunProcess({(prefix_ / "bin/nodrim-regsvr").string(), "register",
                                        (modules_ / NODRIM_VARDEC_FILE).string()});
  ASSERT_EQ(reg.exit_code, 0) << reg.out << reg.err;
  gateway_testing::TestGateway gateway;
  ASSERT_NE(gateway.port(), 0);
  const fs::path sender = work_ / "send_filing";
  BuildC(fs::path(NODRIM_SOURCE_DIR) / "examples/c/send_filing.c", sender);
  // The sample filing of the examples, in the encoding of the service's requests (cp852).
  const fs::path filing = fs::path(NODRIM_SOURCE_DIR) / "examples/podani.xml";
  ProcessOptions to_gateway = Utf8Terminal();
  to_gateway.environment.emplace_back("TARVELO_GATEWAY_HOST_PILOT", gateway.HostPort());
  const ProcessResult sent =
      RunProcess(WithoutDisplay({sender.string(), "PILOT", "VYU", filing.string()}), to_gateway);
  EXPECT_EQ(sent.exit_code, 0) << sent.out << sent.err;
  for (const char* line : {"result: 0\n", "filing: 4711\n", "error code: 0\n",
                           "output: <Vysledek>OK</Vysledek>\n"}) {
    EXPECT_NE(sent.out.find(line), std::string::npos) << line << sent.out;
  }
  // The filing (beside the download of the answer's certificate) with its signature verified.
  int verified = 0;
  for (const auto& request : gateway.Requests()) {
    verified += gateway_testing::FirstValue(request, "signature") == "verified";
  }
  EXPECT_EQ(verified, 1);

  // An answer whose signature does not verify is a warning to the library, and no filing taken
  // to the example, which says why.
  gateway.SetAnswer(R"({"answer": "tampered"})");
  const ProcessResult forged =
      RunProcess(WithoutDisplay({sender.string(), "PILOT", "VYU", filing.string()}), to_gateway);
  EXPECT_EQ(forged.exit_code, 1) << forged.out << forged.err;
  EXPECT_NE(forged.out.find("error code: 0\n"), std::string::npos) << forged.out;
  EXPECT_NE(forged.out.find("warnings: Nepodařilo se ověřit podpis serveru:"), std::string::npos)
      << forged.out;
  EXPECT_NE(forged.err.find("not taken: the gateway's answer did not verify"), std::string::npos)
      << forged.err;
}

// The README's time-stamp section as printed: a local openssl authority, the registry values,
// the example, and openssl's check of the token (on a port of the test's own).
TEST_F(InstalledSystem, ReadmeTimeStampSectionRunsAsPrinted) {
  const int port = 20000 + static_cast<int>(::getpid() % 20000);
  const ProcessResult r =
      RunReadmeBlock("### Time stamps", {{"8318", std::to_string(port)}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const char* line : {"policy: 1.2.3.4.1\n", "stamped: 0\n", "verified: 0\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  EXPECT_NE(r.out.find("Verification: OK"), std::string::npos) << r.out << r.err;
}

// The README's send-filing recipe as printed: the example built by its line, then the throw-away
// profile, the test gateway and the filing, with the scratch prefix for /opt/nodrim.
TEST_F(InstalledSystem, ReadmeSendFilingRecipeRunsAsPrinted) {
  const std::string heading = "### Sending a filing from C";
  std::istringstream first(ReadmeBlock(heading));
  std::string build;
  ASSERT_TRUE(std::getline(first, build));
  ASSERT_EQ(build.rfind("cc ", 0), 0u) << build;
  const ProcessResult r = RunReadmeLines(build + "\n" + ReadmeBlock(heading, 1),
                                         {{"/opt/nodrim", prefix_.string()}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const char* line : {"result: 0\n", "filing: 4711\n", "error code: 0\n",
                           "output: <Vysledek>OK</Vysledek>\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out << r.err;
  }
}

TEST_F(InstalledSystem, RegisteredFromTheInstalledPlaceModulesAreCreatedByCom) {
  for (const char* module : {NODRIM_VARDEC_FILE, NODRIM_TARVELO_FILE}) {
    const ProcessResult r = RunProcess(
        {(prefix_ / "bin/nodrim-regsvr").string(), "register", (modules_ / module).string()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  // The class names the installed file, as the installed registry tool shows.
  const ProcessResult server =
      RunProcess({(prefix_ / "bin/nodrim-reg").string(), "query",
                  "HKCR\\CLSID\\{4ADC518E-B607-11D4-B395-0001020F4519}\\InprocServer32", "/ve"});
  EXPECT_EQ(server.exit_code, 0) << server.out << server.err;
  EXPECT_NE(server.out.find("REG_SZ    " + fs::canonical(modules_ / NODRIM_VARDEC_FILE).string()),
            std::string::npos)
      << server.out;

  const fs::path client = work_ / "com_client";
  BuildC(fs::path(NODRIM_SOURCE_DIR) / "tests/install/com_client.c", client);
  const ProcessResult run = RunProcess({client.string()});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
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
  const ProcessResult r = RunProcess({"readelf", "-d", file.string()});
  *elf = r.ok() && (r.out + r.err).find("Not an ELF file") == std::string::npos;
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
