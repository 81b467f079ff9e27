// nodrim-reg end to end: what the tool adds is what the registry calls read, what they write the
// tool shows, an exported key imports back to the same values, HKLM stays read-only and bad
// command lines are usage errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/crypt/test_pki.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "tests/support/scoped_user_state.h"

namespace {

struct Result {
  int status;
  std::string out;
};

Result Tool(std::vector<std::string> args) {
  args.insert(args.begin(), NODRIM_REG_TOOL);
  int status = -1;
  std::string out = crypt_testing::Run(args, "", &status);
  return {status, out};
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

  EXPECT_EQ(Tool({"delete", "HKCR\\Vardec.Palvex\\CLSID", "/ve"}).status, 0);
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
  ASSERT_EQ(Tool({"delete", key}).status, 0);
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
  crypt_testing::WriteFile(machine_file, "[HKEY_LOCAL_MACHINE\\Software\\X]\n\"V\"=dword:1\n");
  const std::string unknown_root = (state_.root() / "unknown.txt").string();
  crypt_testing::WriteFile(unknown_root, "[HKEY_USERS\\X]\n\"V\"=dword:1\n");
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

}  // namespace
