// The diagnostic log: its registry switch and path, the opening and closing blocks, the writers,
// the file's permissions, and whole lines when two processes append at once.
#include "crypto/engine/diag_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "crypto/engine/crypto_context.h"
#include "platform/registry/registry.h"
#include "platform/sys/last_error.h"
#include "platform/sys/user_state.h"
#include "platform/text/code_page.h"
#include "platform/sys/file_version_note.h"
#include "tests/support/child_process.h"
#include "tests/support/forked_child.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

// The opening block names the host program's version: this test program carries one.
NODRIM_FILE_VERSION(5, 2, 0, 17);

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileText;
using testing_support::RunProcess;
using testing_support::TrimmedNewlines;

constexpr const char16_t* kLoggingKey = u"Software\\Trelvik\\Nodrim\\Logging";

// EXPECT_EQ rather than ASSERT_EQ, because gtest's ASSERT macros can only be used in functions
// that return void.
HKEY CreateKey(const char16_t* key) {
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  return k;
}

void SetLogSwitch(DWORD on) {
  HKEY k = CreateKey(kLoggingKey);
  // Sets the Log DWORD that Open reads: 0 keeps the log off, any other value turns it on.
  RegSetValueExW(k, u"Log", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
  RegCloseKey(k);
}

void SetLogFile(const std::string& utf8_path) {
  const std::u16string path = platform::text::Utf8ToUtf16(utf8_path);
  HKEY k = CreateKey(kLoggingKey);
  RegSetValueExW(k, u"LogFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(k);
}

// Lines: the file split at CR LF; false when a line end is not CR LF.
bool Lines(const std::string& text, std::vector<std::string>* out) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    // Text after the last CR LF counts as a broken line, so a file that does not end in CR LF
    // fails.
    if (end == std::string::npos) return false;
    const std::string line = text.substr(start, end - start);
    // A lone CR or LF inside a line also fails; this is how the tests see that Emit escapes
    // control characters and adds only CR LF.
    if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) return false;
    out->push_back(line);
    start = end + 2;
  }
  return true;
}

// Mode: the permission bits of `path` in octal, as `stat` prints them.
std::string Mode(const fs::path& path) {
  // stat -c %a prints the mode without a leading zero, for example 600 for 0600.
  return TrimmedNewlines(RunProcess({"stat", "-c", "%a", path.string()}).out);
}

// The timestamps follow WriteTimeStamp's YYYY-MM-DD hh:mm:ss,mmm.
const std::regex kCreated(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - Vardec object created\.)");
const std::regex kDestroyed(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - Vardec object destroyed\.)");
// The closing rule that WriteFooter writes: 96 equals signs.
const std::string kRule(96, '=');

class DiagLogTest : public testing::Test {
 protected:
  fs::path DefaultLog() const {
    return platform::UserStatePath(platform::UserState::kLogs) / "Vardec.log";
  }
  // Every log path these tests name is built under state_.root().
  testing_support::ScopedUserState state_;
};

TEST_F(DiagLogTest, OffWithoutTheSwitchOrWithZero) {
  { CCryptoContext e; }
  EXPECT_FALSE(fs::exists(DefaultLog()));
  SetLogSwitch(0);
  {
    CCryptoContext e;
    EXPECT_FALSE(e.log.IsOn());
    // On an off log every writer returns at once, so this writes nothing.
    e.log.WriteResult(0);
  }
  EXPECT_FALSE(fs::exists(DefaultLog()));
}

TEST_F(DiagLogTest, OpeningAndClosingBlocksInThePerUserFile) {
  SetLogSwitch(1);
  SetLastError(0);
  {
    CCryptoContext e;
    ASSERT_TRUE(e.log.IsOn());
    e.SetCfgLanguageNumber(2);  // the opening block was written in Czech already
  }
  { CCryptoContext e; }  // a second load appends
  const fs::path log = DefaultLog();
  ASSERT_TRUE(fs::exists(log));
  // Open creates the file with mode 0600; its folder is expected to be 700.
  EXPECT_EQ(Mode(log), "600");
  EXPECT_EQ(Mode(log.parent_path()), "700");

  std::vector<std::string> lines;
  ASSERT_TRUE(Lines(ReadFileText(log), &lines));
  // Two loads of seven lines each: created, system, command line, version, about, destroyed and
  // rule; no WOW64 line is expected, as in a 64-bit build.
  ASSERT_EQ(lines.size(), 14u);
  const std::string kernel = TrimmedNewlines(RunProcess({"uname", "-r"}).out);
  const std::string distribution = TrimmedNewlines(
      testing_support::RunShell(". /etc/os-release && echo \"$PRETTY_NAME\"").out);
  for (int block = 0; block < 2; ++block) {
    SCOPED_TRACE(block);
    const std::string* l = &lines[block * 7];
    EXPECT_TRUE(std::regex_match(l[0], kCreated)) << l[0];
    EXPECT_NE(l[1].find(kernel), std::string::npos) << l[1];  // the system line names the kernel
    EXPECT_NE(l[1].find("(build "), std::string::npos) << l[1];
    // rfind at position 0 finds only a prefix, so this checks that the line begins with the
    // distribution name.
    EXPECT_EQ(l[1].rfind(distribution, 0), 0u) << l[1];  // and starts with the distribution
    EXPECT_NE(l[2].find("crypto_engine_test"), std::string::npos) << l[2];  // the command line
    EXPECT_EQ(l[3], "Version: 5.2.0.17");
    // The about line is compared byte for byte, trailing blank included.
    EXPECT_EQ(l[4], "Vardec verze 5.2 ");
    EXPECT_TRUE(std::regex_match(l[5], kDestroyed)) << l[5];
    EXPECT_EQ(l[6], kRule);
  }
}

TEST_F(DiagLogTest, WritersFormatTheirLines) {
  const fs::path path = state_.root() / "named.log";
  SetLogSwitch(1);
  SetLogFile(path.string());
  {
    CCryptoContext e;
    ASSERT_TRUE(e.log.IsOn());
    e.SetCfgSignatureHashAlgorithmNumber(6);
    // An error recorded before logging, which the checks below expect WriteSignatureHashConfig to
    // leave unchanged.
    e.lastError.Set(13, 1511);
    e.log.WriteSignatureHashConfig(e);
    EXPECT_EQ(e.lastError.GetNumber(), 13);  // logging never changes the outcome
    EXPECT_EQ(e.lastError.GetInfo(), 1511);
    // As a LONG, 0x80090006 is 2148073478 minus 2^32, so the line shows -2146893818.
    SetLastError(0x80090006);
    e.log.WriteResult(1014);
    SetLastError(0);
    e.log.WriteResult(0);
    // Wide text with non-ASCII letters, compared below with Utf8ToAnsi of the same text, so the
    // ANSI conversion of WriteWideLine is what gets checked.
    e.log.WriteKeyProvInfo({u"Softwarový poskytovatel", 24, u"kontejner-1"});
    e.log.WriteSenderSignatureCert(u"CN=Jan Novák");
    // Without an identification only the banner is written.
    e.log.WriteSenderSignatureCert(std::nullopt);
    // Three writers build one pending line, and WriteLine sends it: a-12 followed by the converted
    // letter.
    e.log.Write("a");
    e.log.WriteNumber(-12);
    e.log.WriteWide(u"č");
    e.log.WriteLine("");
  }
  std::vector<std::string> lines;
  ASSERT_TRUE(Lines(ReadFileText(path), &lines));
  // The five opening lines come first; the closing block ends the file.
  ASSERT_EQ(lines.size(), 5u + 11u + 2u);
  const std::vector<std::string> kWant = {
      "CfgSignatureHashAlgorithmNumber: 6, CfgSignatureHashAlgorithmStr: SHA-256",
      "Vardec error: 1014, GetLastError: -2146893818",
      "Vardec error: 0, GetLastError: 0",
      "*** CryptKeyProvInfo ***",
      platform::text::Utf8ToAnsi("CSP Name: Softwarový poskytovatel"),
      "CSP Type: 24",
      "Container: kontejner-1",
      "*** SenderSignatureCertStr ***",
      platform::text::Utf8ToAnsi("CN=Jan Novák"),
      "*** SenderSignatureCertStr ***",
      platform::text::Utf8ToAnsi("a-12č"),
  };
  for (std::size_t i = 0; i < kWant.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[5 + i], kWant[i]);
  }
  EXPECT_EQ(lines.back(), kRule);
}

// The provider dump, with the provider's facts and without them (the key did not open, and
// there is no certificate to look its provider up by), keeps the thread's last error.
TEST_F(DiagLogTest, ProviderDetailsWithAndWithoutAnOpenedKey) {
  const fs::path path = state_.root() / "provider.log";
  SetLogSwitch(1);
  SetLogFile(path.string());
  {
    CCryptoContext e;
    ProviderDetails details;
    details.providerName = u"Karta";
    details.versionMajor = 2;
    details.versionMinor = 6;
    details.providerType = 1;
    details.containerName = u"Jan Novák";
    details.algorithms = {{"RSA_PKCS", "RSA PKCS #1 v1.5", 1024, 4096, 4096},
                          {"SHA256", "SHA-256", 0, 0, 0}};
    SetLastError(0x8010006E);
    // With details given the certificate argument is not used; 0 is a null pointer here.
    e.log.WriteProviderDetails(&details, 0);
    // No details and no certificate: only the banner and the error line, with
    // CRYPT_E_NO_KEY_PROPERTY as its GetLastError.
    e.log.WriteProviderDetails(nullptr, nullptr);
    // Both calls leave the value set before them in place.
    EXPECT_EQ(GetLastError(), 0x8010006Eu);
  }
  std::vector<std::string> lines;
  ASSERT_TRUE(Lines(ReadFileText(path), &lines));
  const std::vector<std::string> kWant = {
      "*** CryptGetProvParam ***",
      "CSP Name: Karta",
      "CSP Version: 2.6",
      "CSP Type: 1",
      platform::text::Utf8ToAnsi("Container: Jan Novák"),
      "Supported algorithms:",
      "RSA_PKCS - RSA PKCS #1 v1.5: Key length min: 1024, max: 4096, default: 4096",
      "SHA256 - SHA-256: Key length min: 0, max: 0, default: 0",
      "*** CryptGetProvParam ***",
      "hCryptProv == NULL => CryptAcquireCertificatePrivateKey() => error, GetLastError: "
      "-2146885621",  // CRYPT_E_NO_KEY_PROPERTY
  };
  // Five opening lines, the ten expected lines, then the destroyed line and the rule.
  ASSERT_EQ(lines.size(), 5u + kWant.size() + 2u);
  for (std::size_t i = 0; i < kWant.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[5 + i], kWant[i]);
  }
}

TEST_F(DiagLogTest, AnUnusablePathLeavesTheEngineWorking) {
  const fs::path dir = state_.root() / "a-folder";
  fs::create_directories(dir);
  const fs::path target = state_.root() / "target.log";
  ASSERT_TRUE(testing_support::WriteFileBytes(target, "keep"));
  const fs::path link = state_.root() / "link.log";
  fs::create_symlink(target, link);
  // Each entry makes Open fail at a different step: open refuses a folder and a path with a
  // missing folder, O_NOFOLLOW refuses the link, and an empty name stops before open is called.
  const std::pair<const char*, std::string> kPaths[] = {
      {"a folder", dir.string()},
      {"a missing folder", (state_.root() / "missing" / "x.log").string()},
      {"a symbolic link", link.string()},
      {"an empty name", ""},
  };
  SetLogSwitch(1);
  for (const auto& [what, path] : kPaths) {
    SCOPED_TRACE(what);
    SetLogFile(path);
    // A fresh engine for each path, so each Open reads the LogFile value just set.
    CCryptoContext e;
    EXPECT_FALSE(e.log.IsOn());
    // The engine's own calls keep working while the log is off.
    EXPECT_EQ(e.SetCfgSignatureHashAlgorithmNumber(6), 0);
    e.log.WriteResult(0);
  }
  EXPECT_EQ(ReadFileText(target), "keep");  // the link was not followed
  EXPECT_FALSE(fs::exists(state_.root() / "missing"));
}

TEST_F(DiagLogTest, TwoProcessesAppendWholeLines) {
  const fs::path path = state_.root() / "shared.log";
  SetLogSwitch(1);
  SetLogFile(path.string());
  constexpr int kOperations = 3000;
  // Copies of this process: each child runs the engine's own log writer.
  std::vector<testing_support::ForkedChild> children;
  for (int c = 0; c < 2; ++c) {
    // Each child opens the shared log through its own engine and writes two lines per operation.
    children.emplace_back([c] {
      CCryptoContext e;
      for (int i = 0; i < kOperations; ++i) {
        // The child's index becomes the GetLastError field of its WriteResult lines, which is how
        // the counts below tell the two children apart.
        SetLastError(static_cast<DWORD>(c));
        // Cycles the hash numbers 1 to 8, which the kHash pattern accepts.
        e.SetCfgSignatureHashAlgorithmNumber(static_cast<SHORT>(i % 8 + 1));
        e.log.WriteSignatureHashConfig(e);
        e.log.WriteResult(i);
      }
      return 0;
    });
    ASSERT_TRUE(children.back().started());
  }
  for (testing_support::ForkedChild& child : children) {
    ASSERT_TRUE(testing_support::ExitedWith(child.Wait(), 0));
  }
  std::vector<std::string> lines;
  // Lines fails on a torn line end, and a line mixed from both children would match no pattern and
  // be counted in other.
  ASSERT_TRUE(Lines(ReadFileText(path), &lines));
  const std::regex kResult(R"(Vardec error: (\d+), GetLastError: ([01]))");
  const std::regex kHash(
      R"(CfgSignatureHashAlgorithmNumber: [1-8], CfgSignatureHashAlgorithmStr: (MD[245]|SHA-(1|224|256|384|512)))");
  int created = 0, destroyed = 0, rules = 0, results[2] = {0, 0}, hashes = 0, other = 0;
  for (const auto& line : lines) {
    std::smatch m;
    if (std::regex_match(line, kCreated)) {
      ++created;
    } else if (std::regex_match(line, kDestroyed)) {
      ++destroyed;
    } else if (line == kRule) {
      ++rules;
    } else if (std::regex_match(line, m, kResult)) {
      // m[2] is the 0 or 1 that the child set with SetLastError.
      ++results[std::stoi(m[2])];
    } else if (std::regex_match(line, kHash)) {
      ++hashes;
    } else {
      ++other;  // the system, command-line, version and About lines of the opening blocks
    }
  }
  EXPECT_EQ(created, 2);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(rules, 2);
  EXPECT_EQ(results[0], kOperations);
  EXPECT_EQ(results[1], kOperations);
  // Each child writes one hash line per operation.
  EXPECT_EQ(hashes, 2 * kOperations);
  // Four lines of each opening block match no pattern; any torn or mixed line would raise this
  // count.
  EXPECT_EQ(other, 2 * 4);
}

}  // namespace
