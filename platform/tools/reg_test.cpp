// nodrim-reg end to end: what the tool adds is what the registry calls read, what they write the
// tool shows, an exported key imports back to the same values, HKLM stays read-only and bad
// command lines are usage errors; overwriting and deleting ask first, errors read as text, an
// import killed at any moment or stopped by a full disk leaves the old hive or all of the new
// values, and an export replaces its file (a planted link included) in one step, or writes a
// FIFO or device in place; an import of a folder, a device or a FIFO ends with the reason, and
// a hive that is a FIFO is refused at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_core.h"
#include "platform/sys/atomic_file.h"
#include "tests/support/child_process.h"
#include "tests/support/fifo_reader.h"
#include "tests/support/forked_child.h"
#include "tests/support/read_file.h"
#include "tests/support/rounds.h"
#include "tests/support/scoped_user_state.h"

namespace {

using testing_support::ReadFileText;
using testing_support::WriteFileBytes;

struct Result {
  int status;
  std::string out;
};

// Tool: runs nodrim-reg with `args` in a session of its own, so it has no terminal to ask on
// whatever runs the test; standard error comes with standard output.
Result Tool(std::vector<std::string> args, std::vector<std::string> prefix = {}) {
  // A file size limit in `prefix` stands for a full disk, which sends no signal: the shell
  // ignores SIGXFSZ, and the tool keeps that ignored across exec.
  args.insert(args.begin(), NODRIM_REG_TOOL);
  args.insert(args.begin(), prefix.begin(), prefix.end());
  args.insert(args.begin(), {"setsid", "-w"});
  const testing_support::ProcessResult result =
      testing_support::RunShell("trap '' XFSZ; exec \"$@\" 2>&1", args);
  return {result.exit_code, result.out};
}

// Quoted: `arg` as one word of a shell command.
std::string Quoted(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// ToolOnTerminal: runs nodrim-reg with `args` on a terminal of its own (script(1)), where
// `typed` is what the user types.
Result ToolOnTerminal(const std::vector<std::string>& args, const std::string& typed) {
  std::string command = Quoted(NODRIM_REG_TOOL);
  for (const std::string& a : args) command.append(" ").append(Quoted(a));
  testing_support::ProcessOptions options;
  options.input = typed;
  const testing_support::ProcessResult result = testing_support::RunProcess(
      {"setsid", "-w", "script", "-qec", command, "/dev/null"}, options);
  return {result.exit_code, result.out};
}

// Value: type and bytes of HKCU `key` value `name` through the registry calls; type 0 when absent.
struct StoredValue {
  DWORD type = 0;
  std::string bytes;
};
StoredValue Value(HKEY root, const char* key, const char* name) {
  platform::RegKey open;
  StoredValue v;
  if (RegOpenKeyExA(root, key, 0, KEY_READ, open.put()) != ERROR_SUCCESS) return v;
  BYTE buffer[256];
  DWORD size = sizeof buffer;
  if (RegQueryValueExA(open.get(), name, nullptr, &v.type, buffer, &size) != ERROR_SUCCESS) {
    return {};
  }
  v.bytes.assign(reinterpret_cast<char*>(buffer), size);
  return v;
}

std::string Dword(DWORD d) { return std::string(reinterpret_cast<const char*>(&d), 4); }

class RegToolTest : public testing::Test {
 protected:
  testing_support::ScopedUserState state_;
};

TEST_F(RegToolTest, AddedValuesAreWhatTheRegistryCallsRead) {
  struct Case {
    const char* why;
    std::vector<std::string> add;
    const char* name;
    DWORD type;
    std::string bytes;
  };
  const Case cases[] = {
      {"the log switch, decimal", {"/v", "Log", "/t", "REG_DWORD", "/d", "1"}, "Log", REG_DWORD,
       Dword(1)},
      {"a DWORD in hexadecimal", {"/v", "Big", "/t", "reg_dword", "/d", "0xFFFFFFFE"}, "Big",
       REG_DWORD, Dword(0xFFFFFFFE)},
      {"a text, stored with its NUL", {"/v", "LogFile", "/d", "/tmp/vardec log.txt"}, "LogFile",
       REG_SZ, std::string("/tmp/vardec log.txt") + '\0'},
      {"the default value", {"/ve", "/d", "dflt", "/f"}, "", REG_SZ, std::string("dflt") + '\0'},
      {"bytes", {"/v", "Blob", "/t", "REG_BINARY", "/d", "00ff10"}, "Blob", REG_BINARY,
       std::string("\x00\xff\x10", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> args = {"add", "HKCU\\Software\\Trelvik\\Nodrim\\Logging"};
    args.insert(args.end(), c.add.begin(), c.add.end());
    ASSERT_EQ(Tool(args).status, 0);
    const StoredValue v = Value(HKEY_CURRENT_USER, "Software\\Trelvik\\Nodrim\\Logging", c.name);
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.bytes, c.bytes);
  }
  const Result query = Tool({"query", "HKEY_CURRENT_USER\\Software\\Trelvik\\Nodrim\\Logging"});
  EXPECT_EQ(query.status, 0);
  EXPECT_NE(query.out.find("    Log    REG_DWORD    0x1\n"), std::string::npos) << query.out;
  EXPECT_NE(query.out.find("    Blob    REG_BINARY    00FF10\n"), std::string::npos) << query.out;
  EXPECT_NE(query.out.find("    (Default)    REG_SZ    dflt\n"), std::string::npos) << query.out;
}

TEST_F(RegToolTest, QueriesAndDeletesWhatTheRegistryCallsWrote) {
  platform::RegKey key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Vardec.Palvex\\CLSID", 0, nullptr, 0, KEY_WRITE,
                            nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
  const char clsid[] = "{4ADC518E-B607-11D4-B395-0001020F4519}";
  ASSERT_EQ(RegSetValueExA(key.get(), "", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid),
                           sizeof clsid),
            ERROR_SUCCESS);
  key.reset();

  Result r = Tool({"query", "HKCR\\Vardec.Palvex"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("HKEY_CLASSES_ROOT\\Vardec.Palvex\\CLSID\n"), std::string::npos) << r.out;
  r = Tool({"query", "HKCR\\vardec.palvex\\clsid", "/ve"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(std::string("REG_SZ    ") + clsid), std::string::npos) << r.out;
  EXPECT_EQ(Tool({"query", "HKCR\\Vardec.Palvex", "/v", "Missing"}).status, 1);

  EXPECT_EQ(Tool({"delete", "HKCR\\Vardec.Palvex\\CLSID", "/ve", "/f"}).status, 0);
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "Vardec.Palvex\\CLSID", "").type, 0u);
  EXPECT_EQ(Tool({"delete", "HKCR\\Vardec.Palvex", "/f"}).status, 0);
  EXPECT_NE(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Vardec.Palvex", 0, KEY_READ, key.put()),
            ERROR_SUCCESS);
  EXPECT_EQ(Tool({"query", "HKCR\\Vardec.Palvex"}).status, 1);
}

TEST_F(RegToolTest, ExportedKeyImportsBackToTheSameValues) {
  const std::string key = "HKCU\\Software\\Trelvik\\Export";
  ASSERT_EQ(Tool({"add", key, "/v", "Text", "/d", "a \"quoted\" \\ text"}).status, 0);
  ASSERT_EQ(Tool({"add", key + "\\Sub\\Deeper", "/v", "N", "/t", "REG_DWORD", "/d", "7"}).status,
            0);
  ASSERT_EQ(Tool({"add", key + "\\Empty"}).status, 0);
  const std::string file = (state_.root() / "export.txt").string();
  ASSERT_EQ(Tool({"export", key, file, "/y"}).status, 0);
  ASSERT_EQ(Tool({"delete", key, "/f"}).status, 0);
  ASSERT_EQ(Value(HKEY_CURRENT_USER, "Software\\Trelvik\\Export", "Text").type, 0u);

  ASSERT_EQ(Tool({"import", file}).status, 0);
  EXPECT_EQ(Value(HKEY_CURRENT_USER, "Software\\Trelvik\\Export", "Text").bytes,
            std::string("a \"quoted\" \\ text") + '\0');
  EXPECT_EQ(Value(HKEY_CURRENT_USER, "Software\\Trelvik\\Export\\Sub\\Deeper", "N").bytes,
            Dword(7));
  platform::RegKey empty;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Trelvik\\Export\\Empty", 0, KEY_READ,
                          empty.put()),
            ERROR_SUCCESS);
}

TEST_F(RegToolTest, RefusesWritesToTheMachineAndBadCommandLines) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    int status;
  };
  const std::string machine_file = (state_.root() / "machine.txt").string();
  ASSERT_TRUE(WriteFileBytes(machine_file, "[HKEY_LOCAL_MACHINE\\Software\\X]\n\"V\"=dword:1\n"));
  const std::string unknown_root = (state_.root() / "unknown.txt").string();
  ASSERT_TRUE(WriteFileBytes(unknown_root, "[HKEY_USERS\\X]\n\"V\"=dword:1\n"));
  const Case cases[] = {
      {"help", {"--help"}, 0},
      {"HKLM is read-only", {"add", "HKLM\\Software\\X", "/v", "V", "/d", "1"}, 1},
      {"HKLM is read-only for delete", {"delete", "HKLM\\Software\\X"}, 1},
      {"an import into HKLM", {"import", machine_file}, 1},
      {"an import into a root we do not have", {"import", unknown_root}, 1},
      {"an import of a missing file", {"import", machine_file + ".missing"}, 1},
      {"no command", {}, 2},
      {"an unknown command", {"copy", "HKCU\\A"}, 2},
      {"an unknown root", {"query", "HKU\\A"}, 2},
      {"an unknown type", {"add", "HKCU\\A", "/v", "V", "/t", "REG_MULTI_SZ", "/d", "x"}, 2},
      {"a DWORD that is not a number", {"add", "HKCU\\A", "/v", "V", "/t", "REG_DWORD", "/d", "x"},
       2},
      {"a DWORD beyond 32 bits",
       {"add", "HKCU\\A", "/v", "V", "/t", "REG_DWORD", "/d", "0x100000000"}, 2},
      {"odd hex digits", {"add", "HKCU\\A", "/v", "V", "/t", "REG_BINARY", "/d", "abc"}, 2},
      {"an unknown switch", {"query", "HKCU\\A", "/s"}, 2},
      {"export without a file", {"export", "HKCU\\A"}, 2},
      {"deleting a root", {"delete", "HKCU"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Tool(c.args).status, c.status);
  }
  // Nothing of the refused calls was written.
  platform::RegKey key;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "A", 0, KEY_READ, key.put()), ERROR_SUCCESS);
}

// Without /f, overwriting a value and deleting ask on the terminal and are refused without one;
// /f does them without asking. Failures read as the platform's text.
TEST_F(RegToolTest, OverwritingAndDeletingAskUnlessForced) {
  const std::string key = "HKCU\\Software\\Trelvik\\Ask";
  const char* sub = "Software\\Trelvik\\Ask";
  ASSERT_EQ(Tool({"add", key, "/v", "V", "/d", "old"}).status, 0);
  const std::string old_bytes = std::string("old") + '\0';
  struct Case {
    const char* why;
    std::vector<std::string> args;
    const char* typed;  // nullptr: no terminal
    int status;
    bool changed;
  };
  const Case cases[] = {
      {"overwrite without a terminal", {"add", key, "/v", "V", "/d", "new"}, nullptr, 1, false},
      {"overwrite, the user says no", {"add", key, "/v", "V", "/d", "new"}, "n\n", 1, false},
      {"delete a value without a terminal", {"delete", key, "/v", "V"}, nullptr, 1, false},
      {"delete a key without a terminal", {"delete", key}, nullptr, 1, false},
      {"delete a key, the user says no", {"delete", key}, "no\n", 1, false},
      {"overwrite, the user says yes", {"add", key, "/v", "V", "/d", "new"}, "y\n", 0, true},
      {"overwrite with /f", {"add", key, "/v", "V", "/d", "new", "/f"}, nullptr, 0, true},
      {"delete a value, the user says yes", {"delete", key, "/v", "V"}, "Yes\n", 0, true},
      {"delete a value with /f", {"delete", key, "/v", "V", "/f"}, nullptr, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(Tool({"add", key, "/v", "V", "/d", "old", "/f"}).status, 0);
    const Result r = c.typed == nullptr ? Tool(c.args) : ToolOnTerminal(c.args, c.typed);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(Value(HKEY_CURRENT_USER, sub, "V").bytes != old_bytes, c.changed) << r.out;
    if (c.typed == nullptr && c.status != 0) {
      EXPECT_NE(r.out.find("no terminal to ask on; /f does it without asking"), std::string::npos)
          << r.out;
    }
    if (c.typed != nullptr) {
      EXPECT_NE(r.out.find("(Yes/No)?"), std::string::npos) << r.out;
    }
  }
  // A new value is no overwrite: nothing is asked.
  EXPECT_EQ(Tool({"add", key, "/v", "Fresh", "/d", "x"}).status, 0);
  const Result r = Tool({"delete", key, "/f"});
  EXPECT_EQ(r.status, 0) << r.out;
  platform::RegKey gone;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, sub, 0, KEY_READ, gone.put()), ERROR_SUCCESS);
}

TEST_F(RegToolTest, FailuresReadAsTheSystemsText) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::vector<std::string> prefix;
    const char* text;
  };
  const std::string missing_home = (state_.root() / "no such folder").string();
  const Case cases[] = {
      {"a missing key", {"query", "HKCU\\Software\\Missing"}, {},
       "nodrim-reg: HKEY_CURRENT_USER\\Software\\Missing: the key was not found\n"},
      {"a missing value asked for", {"query", "HKCU\\Software\\Present", "/v", "Missing"}, {},
       "nodrim-reg: HKEY_CURRENT_USER\\Software\\Present value \"Missing\": the value was not found\n"},
      {"a missing default value asked for", {"query", "HKCU\\Software\\Present", "/ve"}, {},
       "nodrim-reg: HKEY_CURRENT_USER\\Software\\Present value (Default): the value was not found\n"},
      {"a missing value", {"delete", "HKCU\\Software\\Present", "/v", "Missing", "/f"}, {},
       "nodrim-reg: HKEY_CURRENT_USER\\Software\\Present value \"Missing\": the value was not found\n"},
      {"a missing key deleted", {"delete", "HKCU\\Software\\Missing", "/f"}, {},
       "nodrim-reg: HKEY_CURRENT_USER\\Software\\Missing: the key was not found\n"},
      {"a missing key exported", {"export", "HKCU\\Software\\Missing",
                                  (state_.root() / "missing-export.reg").string()}, {},
       "nodrim-reg: HKEY_CURRENT_USER\\Software\\Missing: the key was not found\n"},
      {"a missing import file", {"import", (state_.root() / "missing.reg").string()}, {},
       "The file was not found. (error 2)"},
      {"HKLM", {"import", (state_.root() / "machine.reg").string()}, {},
       "HKEY_LOCAL_MACHINE is read-only: Access is denied. (error 5)"},
      {"a NODRIM_HOME that does not exist is reported, not made",
       {"add", "HKCU\\Software\\X", "/v", "V", "/d", "1"},
       {"env", "NODRIM_HOME=" + missing_home},
       "NODRIM_HOME names "},
  };
  // The key of the missing values is there, with a value of its own.
  ASSERT_EQ(Tool({"add", "HKCU\\Software\\Present", "/v", "There", "/d", "1"}).status, 0);
  ASSERT_TRUE(
      WriteFileBytes(state_.root() / "machine.reg", "[HKEY_LOCAL_MACHINE\\S]\n\"V\"=dword:1\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Result r = Tool(c.args, c.prefix);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists(missing_home));
  // Help and its exit codes, under each of its names.
  for (const char* ask : {"--help", "-h", "/?"}) {
    SCOPED_TRACE(ask);
    const Result help = Tool({ask});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status: 0 done, 1 failed or refused"), std::string::npos);
    EXPECT_NE(help.out.find("/y  export overwrites an existing file"), std::string::npos);
  }
}

// A file that is no registry export is refused by what is wrong with it and on which line,
// never as if the user's registry were damaged, and nothing of it is imported.
TEST_F(RegToolTest, ImportOfAFileThatIsNoExportSaysWhatIsWrongAndWhere) {
  struct Case {
    const char* why;
    std::string text;
    const char* said;  // after "not a registry export: "
  };
  const std::string good = "[HKEY_CURRENT_USER\\Software\\Imported]\n\"Good\"=\"1\"\n";
  const Case cases[] = {
      // Another program's registry file, with its own first line.
      {"a header line", "Windows Registry Editor Version 5.00\n\n" + good,
       "line 1: neither a [key] section, a comment nor a value"},
      // Binary data: a DER certificate, say.
      {"not text", std::string("\x30\x82\x01\x0a\xff\xfe\n", 7) + good,
       "line 1: bytes that are not UTF-8 text"},
      {"a value before any section", "; settings\n\"Log\"=dword:1\n" + good,
       "line 2: a value before the first [key] section"},
      {"an unclosed section", "[HKEY_CURRENT_USER\\Software\\Imported\n\"Good\"=\"1\"\n",
       "line 1: a [key] section without its closing \"]\""},
      {"an empty key name", "[HKEY_CURRENT_USER\\\\Software]\n",
       "line 1: an empty key name"},
      // The good lines come first: the bad one stops all of it.
      {"a dword of nine digits", good + "\"Count\"=dword:123456789\n",
       "line 3: dword: data that is not 1 to 8 hex digits"},
      {"a value without \"=\"", good + "\"Name\" \"value\"\n",
       "line 3: no \"=\" after the value name"},
      {"an unquoted value", good + "Name=value\n",
       "line 3: neither a [key] section, a comment nor a value"},
      {"more after the data", good + "\"Name\"=\"value\" ; why\n",
       "line 3: more on the line after the value's data"},
      {"values of no root", "[]\n\"V\"=\"1\"\n", "values in the section \"[]\""},
  };
  const std::string file = (state_.root() / "bad.reg").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(WriteFileBytes(file, c.text));
    const Result r = Tool({"import", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("nodrim-reg: " + file + ": not a registry export: " + c.said, 0), 0u)
        << r.out;
    EXPECT_EQ(r.out.find("error 1009"), std::string::npos) << r.out;
    EXPECT_EQ(Value(HKEY_CURRENT_USER, "Software\\Imported", "Good").type, 0u);
  }
}

namespace fs = std::filesystem;

// CountValues: how many values the HKCU key `key` holds (-1 when it is missing).
int CountValues(const char* key) {
  platform::RegKey open;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, open.put()) != ERROR_SUCCESS) return -1;
  platform::registry::RegValue value;
  DWORD count = 0;
  while (platform::registry::EnumValue(open.get(), count, &value) == ERROR_SUCCESS) ++count;
  return static_cast<int>(count);
}

class RegImportTest : public RegToolTest {
 protected:
  static constexpr int kValues = 1000;
  static constexpr const char* kKey = "Software\\Trelvik\\Imported";

  void SetUp() override {
    // What stands before: a value of another key, which every outcome keeps.
    ASSERT_EQ(Tool({"add", "HKCU\\Software\\Trelvik\\Kept", "/v", "K", "/d", "kept"}).status, 0);
    std::string text = "[HKEY_CURRENT_USER\\Software\\Trelvik\\Imported]\n";
    for (int i = 0; i < kValues; ++i) {
      text += "\"Value" + std::to_string(i) + "\"=\"" + std::string(64, 'a' + i % 26) + "\"\n";
    }
    file_ = (state_.root() / "import.reg").string();
    ASSERT_TRUE(WriteFileBytes(file_, text));
  }

  // ExpectOldOrAll: the import left none of its values or all of them, and the other key.
  void ExpectOldOrAll() const {
    const int count = CountValues(kKey);
    EXPECT_TRUE(count == -1 || count == kValues) << count << " of " << kValues << " values";
    EXPECT_EQ(Value(HKEY_CURRENT_USER, "Software\\Trelvik\\Kept", "K").bytes,
              std::string("kept") + '\0');
  }

  void Undo() const { RegDeleteTreeA(HKEY_CURRENT_USER, kKey); }

  std::string file_;
};

TEST_F(RegImportTest, KilledAtRandomMomentsLeavesTheOldHiveOrAllValues) {
  const int rounds = testing_support::Rounds(8, 40);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Tool({"import", file_}).status, 0);
  const long long took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(CountValues(kKey), kValues);
  Undo();
  std::mt19937 rng(20261216);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const long long delay = std::uniform_int_distribution<long long>(0, took)(rng);
    testing_support::BackgroundProcess child({NODRIM_REG_TOOL, "import", file_},
                                             testing_support::ChildOutput::kDiscarded);
    ASSERT_GT(child.pid(), 0);
    const timespec pause{static_cast<time_t>(delay / 1000000000),
                         static_cast<long>(delay % 1000000000)};
    ::nanosleep(&pause, nullptr);
    ASSERT_NE(child.Stop(SIGKILL), -1);
    ExpectOldOrAll();
    Undo();
  }
}

TEST_F(RegImportTest, FullDiskLeavesTheOldHive) {
  // Room for the hive as it stands, not for the imported values.
  const Result r = Tool({"import", file_}, {"prlimit", "--fsize=8192"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("The registry key could not be written. (error 1013)"), std::string::npos)
      << r.out;
  ExpectOldOrAll();
  EXPECT_EQ(CountValues(kKey), -1);
  ASSERT_EQ(Tool({"import", file_}).status, 0);
  EXPECT_EQ(CountValues(kKey), kValues);
}

// An import whose keys the registry does not take changes nothing, also of its good keys.
TEST_F(RegImportTest, RefusedImportChangesNothing) {
  // A value beyond the registry's 1 MiB after a good one.
  ASSERT_TRUE(WriteFileBytes(file_,
                             "[HKEY_CURRENT_USER\\Software\\Trelvik\\Imported]\n\"A\"=\"1\"\n"
                             "\"B\"=\"" +
                                 std::string((1 << 20) + 1, 'x') + "\"\n"));
  const Result r = Tool({"import", file_});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("line 3: value data of more than 1048576 bytes"), std::string::npos) << r.out;
  EXPECT_EQ(CountValues(kKey), -1);
}

// An export replaces its file in one rename: a planted link is replaced, never followed; an
// existing file is asked about unless /y; a full disk leaves the old file whole.
TEST_F(RegToolTest, ExportReplacesItsFileAsAWhole) {
  const std::string key = "HKCU\\Software\\Trelvik\\Export";
  ASSERT_EQ(Tool({"add", key, "/v", "Text", "/d", std::string(20000, 't')}).status, 0);
  const fs::path target = state_.root() / "target.txt";
  const fs::path link = state_.root() / "export.reg";
  ASSERT_TRUE(WriteFileBytes(target, "not to be overwritten"));
  fs::create_symlink(target, link);

  Result r = Tool({"export", key, link.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("no terminal to ask on; /y does it without asking"), std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::is_symlink(link));
  r = Tool({"export", key, link.string(), "/y"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(ReadFileText(target), "not to be overwritten");
  const std::string exported = ReadFileText(link);
  const std::string& whole = exported;
  EXPECT_NE(whole.find("[HKEY_CURRENT_USER\\Software\\Trelvik\\Export]"), std::string::npos);

  // The key grows beyond what the disk has room for: the old export stays whole.
  ASSERT_EQ(Tool({"add", key, "/v", "More", "/d", std::string(20000, 'm')}).status, 0);
  r = Tool({"export", key, link.string(), "/y"}, {"prlimit", "--fsize=30000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("There is not enough space on the disk. (error 112)"), std::string::npos)
      << r.out;
  EXPECT_TRUE(ReadFileText(link) == exported);
  for (const auto& entry : fs::directory_iterator(state_.root())) {
    EXPECT_FALSE(platform::IsAtomicTempName(entry.path().filename().string())) << entry.path();
  }
}

// An export killed before its rename leaves its temporary file; the next export of the folder
// removes it, and a live writer's stays.
TEST_F(RegToolTest, NextExportRemovesWhatAKilledExportLeft) {
  const std::string key = "HKCU\\Software\\Trelvik\\Export";
  ASSERT_EQ(Tool({"add", key, "/v", "Text", "/d", "t"}).status, 0);
  const fs::path folder = state_.root() / "exports";
  fs::create_directories(folder);
  const fs::path file = folder / "export.reg";
  const int status = testing_support::RunForked([&] {
    platform::AtomicFile out;
    if (!out.Open(file) || !out.Write("; partial", 9)) return 1;
    ::kill(::getpid(), SIGKILL);
    return 2;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  platform::AtomicFile live;
  ASSERT_TRUE(live.Open(folder / "other.reg"));
  const auto temp_names = [&] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      n += platform::IsAtomicTempName(entry.path().filename().string());
    }
    return n;
  };
  ASSERT_EQ(temp_names(), 2);
  const Result r = Tool({"export", key, file.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(ReadFileText(file).find("\"Text\"=\"t\""), std::string::npos) << ReadFileText(file);
  EXPECT_EQ(temp_names(), 1) << "the live writer's temporary file stays";
  ASSERT_TRUE(live.Write("x", 1));
  EXPECT_TRUE(live.Commit());
  EXPECT_EQ(temp_names(), 0);
}

// An import of what is no file ends at once with status 1 and the reason: a folder, a device
// without end (read up to the bound, not until memory runs out), a FIFO that no writer opens
// (after its wait); standard input still feeds an import.
TEST_F(RegToolTest, ImportOfWhatIsNoFileEndsWithTheReason) {
  const fs::path fifo = state_.root() / "fifo.reg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* what;
    std::string file;
    std::string said;
  } kCases[] = {
      {"a folder", state_.root().string(), ": is a folder, not a file"},
      {"/dev/zero", "/dev/zero", ": holds more than 256 MiB, more than is read"},
      {"a FIFO without a writer", fifo.string(), ": a FIFO that no writer opened within 5 s"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    const Result r = Tool({"import", row.file});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, "nodrim-reg: " + row.file + row.said + "\n");
  }
  testing_support::ProcessOptions options;
  options.input = "[HKEY_CURRENT_USER\\Software\\Piped]\n\"V\"=dword:00000007\n";
  const testing_support::ProcessResult piped =
      testing_support::RunProcess({NODRIM_REG_TOOL, "import", "/dev/stdin"}, options);
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(Value(HKEY_CURRENT_USER, "Software\\Piped", "V").bytes, Dword(7));
}

// An export onto a FIFO or a character device writes it in place, as the module writes its
// outputs: the reader gets the export, the node stays what it was, a full device fails.
TEST_F(RegToolTest, ExportOntoAFifoOrDeviceWritesItInPlace) {
  const std::string key = "HKCU\\Software\\Trelvik\\Export";
  ASSERT_EQ(Tool({"add", key, "/v", "Text", "/d", "t"}).status, 0);
  const fs::path fifo = state_.root() / "export.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  testing_support::FifoReader reader(fifo);
  ASSERT_TRUE(reader.started());
  Result r = Tool({"export", key, fifo.string(), "/y"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::optional<std::string> read = reader.Finish();
  ASSERT_TRUE(read.has_value());
  EXPECT_NE(read->find("[HKEY_CURRENT_USER\\Software\\Trelvik\\Export]\n\"Text\"=\"t\""),
            std::string::npos)
      << *read;
  EXPECT_TRUE(fs::is_fifo(fifo));

  // Nodes of the machine's null and full devices, made here, never the machine's own.
  const fs::path null_node = state_.root() / "null";
  const fs::path full_node = state_.root() / "full";
  if (::mknod(null_node.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0 ||
      ::mknod(full_node.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "no device nodes can be made here: " << std::strerror(errno);
  }
  r = Tool({"export", key, null_node.string(), "/y"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::is_character_file(null_node));
  r = Tool({"export", key, full_node.string(), "/y"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("There is not enough space on the disk. (error 112)"), std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::is_character_file(full_node));
  for (const auto& entry : fs::directory_iterator(state_.root())) {
    EXPECT_FALSE(platform::IsAtomicTempName(entry.path().filename().string())) << entry.path();
  }
}

// A FIFO standing as the user's hive is refused at once: every call, and the tool, would
// otherwise wait for a writer for ever.
TEST_F(RegToolTest, HiveThatIsAFifoIsRefusedAtOnce) {
  ASSERT_EQ(Tool({"add", "HKCU\\Software\\Trelvik\\Before", "/v", "V", "/d", "1"}).status, 0);
  const fs::path hive = state_.root() / "registry" / "user.hive";
  ASSERT_TRUE(fs::remove(hive));
  ASSERT_EQ(::mkfifo(hive.c_str(), 0600), 0);
  const Result r = Tool({"query", "HKCU\\Software\\Trelvik\\Before"});
  EXPECT_EQ(r.status, 1) << r.out;  // -1: it hung until the runner killed it
  EXPECT_TRUE(fs::is_fifo(hive));
}

}  // namespace
