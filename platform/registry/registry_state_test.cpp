// The registry's files: the read-only machine hive written by hand, damaged hives, file modes,
// and several processes writing one hive at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "tests/support/child_process.h"
#include "tests/support/forked_child.h"
#include "tests/support/read_file.h"
#include "tests/support/rounds.h"
#include "tests/support/scoped_user_state.h"

namespace {

using testing_support::ReadFileText;
using testing_support::WriteFileBytes;

// Stat: what `stat -c <format>` prints of `path`, without its line end.
std::string Stat(const std::string& format, const std::filesystem::path& path) {
  // The stat tool ends its output with a newline, which is trimmed so results compare directly
  // with strings such as "600".
  return testing_support::TrimmedNewlines(
      testing_support::RunProcess({"stat", "-c", format, path.string()}).out);
}

// Data and Size give a string's bytes as the buffer and length the registry calls take. Size
// leaves out the terminating NUL, so a REG_SZ write that must store the NUL passes Size + 1.
const BYTE* Data(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }
DWORD Size(const std::string& s) { return static_cast<DWORD>(s.size()); }

// ValueName: "<prefix><writer>_<index>", the name each writer gives its values.
std::string ValueName(char prefix, int writer, DWORD index) {
  // For example, ValueName('p', 1, 7) gives "p1_7". Writers use distinct numbers and indexes, so
  // no two writes share a name.
  std::string name(1, prefix);
  name += std::to_string(writer);
  name += '_';
  name += std::to_string(index);
  return name;
}

// Each test gets its own ScopedUserState. The hive paths below are expected under its root(),
// which keeps the tests' hives apart.
class RegistryStateTest : public ::testing::Test {
 protected:
  testing_support::ScopedUserState state_;
};

// The machine hive as an administrator writes it: the provider table, read through the calls
// the provider selection makes; every kind of write is refused and the file stays as written.
TEST_F(RegistryStateTest, MachineHiveIsReadOnlyAndReadFromItsFile) {
  // The machine hive is resolved under the test's user state, so the file written below is the one
  // the registry reads.
  const std::filesystem::path path = platform::registry::MachineHivePath();
  EXPECT_EQ(path, state_.root() / "registry" / "machine.hive");
  EXPECT_EQ(platform::registry::HivePath(HKEY_LOCAL_MACHINE), path);
  // The text mixes CRLF and LF line ends and has a comment line, a blank line, a key with no
  // values, and spaces around the name, the equals sign and the value, so the parser must accept
  // all of these.
  const std::string hive =
      "; providers installed on this machine\r\n"
      "[SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\I.CA CryptoPlus CSP v1.0]\r\n"
      "\"Type\"=dword:1\r\n"
      "[SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\ComfortChip CSP]\n"
      "\n"
      "[SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider Types\\Type 001]\n"
      "  \"Name\" = \"Nodrim Software Provider\"  \n";
  // The file must exist before the first registry call reads the machine hive.
  ASSERT_TRUE(WriteFileBytes(path, hive));

  platform::RegKey providers;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider",
                          0, KEY_READ, providers.put()),
            0);
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[261];
    // Declared inside the loop so each call gets the full buffer size again. The call replaces it
    // with the name's length without the NUL, which sizes the string built from it.
    DWORD count = sizeof name;
    const LONG rc =
        RegEnumKeyExA(providers.get(), i, name, &count, nullptr, nullptr, nullptr, nullptr);
    // ERROR_NO_MORE_ITEMS ends the enumeration normally; any other non-zero result fails the test.
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, 0);
    names.emplace_back(name, count);
  }
  // The hive's providers beside the platform's own, which every machine has.
  EXPECT_EQ(names, (std::vector<std::string>{"ComfortChip CSP", "I.CA CryptoPlus CSP v1.0",
                                             "Nodrim Software Key Provider"}));

  platform::RegKey type1;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                          "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider Types\\Type 001",
                          0, KEY_READ, type1.put()),
            0);
  // The first query passes no buffer and only learns the size. That size counts the terminating
  // NUL, so the second query fills the text plus one NUL, as the comparison expects.
  DWORD size = 0;
  ASSERT_EQ(RegQueryValueExA(type1.get(), "Name", nullptr, nullptr, nullptr, &size), 0);
  std::string value(size, '\0');
  ASSERT_EQ(RegQueryValueExA(type1.get(), "Name", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(value.data()), &size),
            0);
  EXPECT_EQ(value, std::string("Nodrim Software Provider") + '\0');

  const std::string four = "\x01\0\0\0";
  // out must stay null: a refused open or create that still filled it would show in the check
  // after the table.
  HKEY out = nullptr;
  DWORD disposition = 0;
  struct Row {
    const char* comment;
    LONG rc;
  };
  // Every call runs while the array is initialized, in order, before any check. All of them must
  // give ERROR_ACCESS_DENIED, whatever the access right or the call, including opening an existing
  // key for writing.
  const Row rows[] = {
      {"set through a read handle", RegSetValueExA(type1.get(), "Name", 0, REG_DWORD, Data(four), 4)},
      {"set on the root", RegSetValueExA(HKEY_LOCAL_MACHINE, "x", 0, REG_DWORD, Data(four), 4)},
      {"delete a value", RegDeleteValueA(type1.get(), "Name")},
      {"open for writing", RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_WRITE, &out)},
      {"open with every right", RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_ALL_ACCESS, &out)},
      {"create a new key", RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", 0, nullptr, 0,
                                           KEY_READ, nullptr, &out, &disposition)},
      {"old create of a new key", RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", &out)},
      {"delete a key", RegDeleteKeyA(HKEY_LOCAL_MACHINE,
                                     "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\ComfortChip CSP")},
      {"delete a tree", RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE")},
      {"delete below a read handle", RegDeleteTreeA(providers.get(), nullptr)},
  };
  for (const Row& row : rows) {
    // SCOPED_TRACE tags a failed expectation with the row's description.
    SCOPED_TRACE(row.comment);
    EXPECT_EQ(row.rc, ERROR_ACCESS_DENIED);
  }
  // No refused open or create may return a handle.
  EXPECT_EQ(out, nullptr);
  // Opening an existing key through the old create call reads it.
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft", &out), 0);
  // out is a raw HKEY rather than an owning RegKey, so the handle from the old create call must be
  // closed here.
  EXPECT_EQ(RegCloseKey(out), 0);
  // The file must match byte for byte, line ends included, so no refused call rewrote it.
  EXPECT_EQ(ReadFileText(path), hive);
}

// Without a machine hive, and under one that does not say otherwise, the machine holds the
// platform's provider table and nothing else; a hive's own values win over the built-in ones.
TEST_F(RegistryStateTest, MachineDefaultsUnderAMissingOrPartialMachineHive) {
  const std::string providers = "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider";
  // A key that cannot be opened gives an empty list, and enumeration stops at the first non-zero
  // result of any kind, so a missing key and an empty key look alike.
  auto subkeys = [](const char* path) {
    std::vector<std::string> names;
    platform::RegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key.put()) != 0) return names;
    for (DWORD i = 0;; ++i) {
      char name[261];
      DWORD count = sizeof name;
      if (RegEnumKeyExA(key.get(), i, name, &count, nullptr, nullptr, nullptr, nullptr) != 0)
        break;
      names.emplace_back(name, count);
    }
    return names;
  };
  // Each kind of failure returns its own marker text: no key, no value, or a value whose type is
  // not REG_SZ, shown by its number (REG_DWORD shows as 4).
  auto default_name = []() -> std::string {
    platform::RegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                      "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider Types\\Type 001", 0,
                      KEY_READ, key.put()) != 0)
      return "<no key>";
    // 256 bytes holds every name the rows expect. std::string(value) reads up to the stored NUL.
    char value[256];
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExA(key.get(), "Name", nullptr, &type, reinterpret_cast<BYTE*>(value),
                         &size) != 0)
      return "<no value>";
    return type == REG_SZ ? std::string(value) : "<type " + std::to_string(type) + ">";
  };
  const std::vector<std::string> built_in = {"ComfortChip CSP", "I.CA CryptoPlus CSP v1.0",
                                             "Nodrim Software Key Provider"};
  // hive is the whole text of the machine hive, or null for no file. providers lists the subkeys
  // in the order enumeration returns them. A hive value that names a built-in key changes that
  // key's values but adds no subkey.
  const struct {
    const char* what;
    const char* hive;  // null: no machine hive at all
    std::vector<std::string> providers;
    std::string default_name;
  } rows[] = {
      {"no machine hive", nullptr, built_in, "Nodrim Software Key Provider"},
      {"an empty machine hive", "", built_in, "Nodrim Software Key Provider"},
      {"a hive about something else", "[SOFTWARE\\Other]\n\"V\"=dword:1\n", built_in,
       "Nodrim Software Key Provider"},
      {"another default provider",
       "[SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider Types\\Type 001]\n"
       "\"Name\"=\"Other Provider\"\n"
       "[SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Other Provider]\n",
       {"ComfortChip CSP", "I.CA CryptoPlus CSP v1.0", "Nodrim Software Key Provider",
        "Other Provider"},
       "Other Provider"},
      {"a card provider's module added to its built-in key",
       "[SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\ComfortChip CSP]\n"
       "\"Pkcs11Module\"=\"/usr/lib/card.so\"\n",
       built_in, "Nodrim Software Key Provider"},
      {"a default name that is not text",
       "[SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider Types\\Type 001]\n"
       "\"Name\"=dword:1\n",
       built_in, "<type 4>"},
  };
  const std::filesystem::path path = platform::registry::MachineHivePath();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts without a file. Removing a missing file only returns false, so the first row
    // does not throw.
    std::filesystem::remove(path);
    if (row.hive != nullptr) {
      ASSERT_TRUE(WriteFileBytes(path, row.hive));
    }
    EXPECT_EQ(subkeys(providers.c_str()), row.providers);
    EXPECT_EQ(default_name(), row.default_name);
    // Nothing else is there, and nothing is written.
    HKEY out = nullptr;
    // A key named by none of the rows must not appear, whichever hive is in place.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Trelvik", 0, KEY_READ, &out),
              ERROR_FILE_NOT_FOUND);
    // Reading must neither create a missing machine hive nor delete one that is present.
    EXPECT_EQ(std::filesystem::exists(path), row.hive != nullptr);
  }
}

// Another process's committed write is seen at the next call, without reopening anything.
TEST_F(RegistryStateTest, ReadersSeeWritesOfOtherProcesses) {
  // The key is opened before the fork, so the child writes through the handle it inherits.
  platform::RegKey key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, key.put(), nullptr),
            0);
  // With no data or size buffer, the query only tests whether the value exists.
  EXPECT_EQ(RegQueryValueExA(key.get(), "v", nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  // The lambda runs in a forked child, and its return value becomes the exit code that is checked.
  const int status = testing_support::RunForked([&] {
    const std::string data = "from the child";
    // "from the child" is 14 characters. With its NUL it stores 15 bytes, the size the parent
    // reads back.
    return RegSetValueExA(key.get(), "v", 0, REG_SZ, Data(data), Size(data) + 1) == 0 ? 0 : 1;
  });
  ASSERT_TRUE(testing_support::ExitedWith(status, 0)) << status;
  DWORD size = 0;
  // The parent queries through the same handle it held before the child wrote, without reopening
  // it.
  EXPECT_EQ(RegQueryValueExA(key.get(), "v", nullptr, nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 15u);
}

// Two processes writing values into the same key at the same time lose none (1,000 each in a
// long run).
TEST_F(RegistryStateTest, ConcurrentProcessesLoseNoWrite) {
  // Each child makes this many writes, and the final count expects twice as many.
  const int per_process = testing_support::Rounds(250, 1000);
  platform::RegKey key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Race", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, key.put(), nullptr),
            0);
  // The pipe is a start gate. A child's read returns 0 (end of file) only once every copy of the
  // write end is closed, so both children begin writing together.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<testing_support::ForkedChild> children;
  for (int p = 0; p < 2; ++p) {
    // Each child closes its own copy of the write end first; otherwise that copy would keep its
    // read from ever seeing end of file.
    children.emplace_back([&, p] {
      ::close(go[1]);
      char c;
      // Any byte or read error ends the child with 2, which fails the exit-code check.
      if (::read(go[0], &c, 1) != 0) return 2;  // released when the parent closes the pipe
      int failures = 0;
      for (DWORD i = 0; i < static_cast<DWORD>(per_process); ++i) {
        const std::string name = ValueName('p', p, i);
        // The writer goes in the high 16 bits and the index in the low ones. For example, writer 1
        // at index 5 gives 0x10005, so a value stored under another writer's name is caught.
        const DWORD value = (static_cast<DWORD>(p) << 16) | i;
        if (RegSetValueExA(key.get(), name.c_str(), 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&value), 4) != 0) {
          ++failures;
        }
      }
      return failures == 0 ? 0 : 1;
    });
    ASSERT_TRUE(children.back().started());
  }
  ::close(go[0]);
  ::close(go[1]);
  // A child that reported a failed write, or saw a problem at the gate, exits non-zero here.
  for (testing_support::ForkedChild& child : children) {
    EXPECT_TRUE(testing_support::ExitedWith(child.Wait(), 0));
  }
  int found = 0;
  for (int p = 0; p < 2; ++p) {
    for (DWORD i = 0; i < static_cast<DWORD>(per_process); ++i) {
      const std::string name = ValueName('p', p, i);
      DWORD value = 0;
      DWORD size = sizeof value;
      DWORD type = 0;
      // A value counts only when it is found under its own name with type REG_DWORD and the exact
      // number its writer stored.
      if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type,
                           reinterpret_cast<BYTE*>(&value), &size) == 0 &&
          type == REG_DWORD && value == ((static_cast<DWORD>(p) << 16) | i)) {
        ++found;
      }
    }
  }
  EXPECT_EQ(found, 2 * per_process);
}

// Threads of one process writing through their own handles lose nothing either.
TEST_F(RegistryStateTest, ConcurrentThreadsLoseNoWrite) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 100;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // Each thread creates or opens the same key on its own handle, so the writes share the key but
    // no handle.
    threads.emplace_back([t, &failures] {
      platform::RegKey key;
      if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Threads", 0, nullptr, 0, KEY_ALL_ACCESS,
                          nullptr, key.put(), nullptr) != 0) {
        ++failures;
        return;
      }
      for (int i = 0; i < kPerThread; ++i) {
        const std::string name = ValueName('t', t, static_cast<DWORD>(i));
        // The data is the name without a NUL. Only the number of values is checked afterwards, not
        // their data.
        if (RegSetValueExA(key.get(), name.c_str(), 0, REG_SZ, Data(name), Size(name)) != 0) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  platform::RegKey key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Threads", 0, KEY_READ, key.put()), 0);
  DWORD count = 0;
  // The longest name here is "t3_99", which fits in 16 bytes.
  char name[16];
  DWORD name_count = sizeof name;
  // The loop stops at the first non-zero result, normally ERROR_NO_MORE_ITEMS after the last
  // value. count is both the index and the total.
  while (RegEnumValueA(key.get(), count, name, &name_count, nullptr, nullptr, nullptr, nullptr) ==
         0) {
    ++count;
    // The call overwrote name_count with the name's length, so the full buffer size is restored
    // for the next call.
    name_count = sizeof name;
  }
  // 4 threads times 100 values: 400 values, none lost.
  EXPECT_EQ(count, static_cast<DWORD>(kThreads * kPerThread));
}

// A hive that cannot be parsed fails every call that needs it with ERROR_BADDB, even through a
// handle opened before the damage, and its bytes are never touched; once repaired it works.
TEST_F(RegistryStateTest, DamagedHiveGivesErrorAndStaysUntouched) {
  // This handle is opened while the hive is still whole. It is used again after the damage and
  // after the repair.
  platform::RegKey key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Trelvik", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
            0);
  const std::filesystem::path path = platform::registry::HivePath(HKEY_CURRENT_USER);
  // The last value's opening quote is never closed, which makes the hive text unparseable.
  const std::string damaged = "[Software\\Trelvik]\n\"Log\"=dword:1\n\"LogFile\"=\"C:\\Vardec.log\n";
  ASSERT_TRUE(WriteFileBytes(path, damaged));
  // Inode number, size and modification time in seconds. If the file were rewritten or replaced by
  // a rename, this snapshot would change.
  const std::string before = Stat("%i %s %Y", path);

  const std::string four = "\x01\0\0\0";
  HKEY out = nullptr;
  char name[16];
  DWORD count = sizeof name;
  struct Row {
    const char* comment;
    LONG rc;
  };
  // The calls run as the array is built, all after the damage, through both new and older handles,
  // in the A and W forms.
  const Row rows[] = {
      {"open", RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &out)},
      {"create", RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &out, nullptr)},
      {"query through an older handle",
       RegQueryValueExA(key.get(), "Log", nullptr, nullptr, nullptr, nullptr)},
      {"set through an older handle", RegSetValueExA(key.get(), "Log", 0, REG_DWORD, Data(four), 4)},
      {"set on the root", RegSetValueExW(HKEY_CURRENT_USER, u"x", 0, REG_DWORD, Data(four), 4)},
      {"delete a value", RegDeleteValueA(key.get(), "Log")},
      {"delete a key", RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Trelvik")},
      {"delete a tree", RegDeleteTreeA(HKEY_CURRENT_USER, nullptr)},
      {"enumerate keys", RegEnumKeyExA(HKEY_CURRENT_USER, 0, name, &count, nullptr, nullptr,
                                       nullptr, nullptr)},
      {"enumerate values", RegEnumValueA(key.get(), 0, name, &count, nullptr, nullptr, nullptr,
                                         nullptr)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    EXPECT_EQ(row.rc, ERROR_BADDB);
  }
  EXPECT_EQ(out, nullptr);
  // Neither the content nor the inode or stamp may change, so no call rewrote or replaced the
  // damaged file.
  EXPECT_EQ(ReadFileText(path), damaged);
  EXPECT_EQ(Stat("%i %s %Y", path), before);

  // Valid text written over the damage makes the same older handle work again, with no reopen.
  ASSERT_TRUE(WriteFileBytes(path, "[Software\\Trelvik]\n\"Log\"=dword:1\n"));
  DWORD value = 0;
  DWORD size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key.get(), "Log", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                             &size),
            0);
  EXPECT_EQ(value, 1u);
}

// A hive holding a key named "\" stays readable after another key is written.
TEST_F(RegistryStateTest, KeyNamedBackslashSurvivesAnotherWrite) {
  const std::filesystem::path path = platform::registry::HivePath(HKEY_CURRENT_USER);
  // The key named "\" is written escaped in the hive's key header.
  ASSERT_TRUE(WriteFileBytes(path, "[%5C]\n\"a\"=dword:1\n"));
  const std::string v = "x";
  // Setting a value makes the registry write the whole hive again, including the escaped key.
  ASSERT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "other", 0, REG_SZ, Data(v), Size(v)), 0);
  // The rewritten file must spell the escape in lower-case hex. On failure, the file's text is
  // printed.
  EXPECT_NE(ReadFileText(path).find("[%5c]\n"), std::string::npos) << ReadFileText(path);
  // Another stamp makes the next call read the file again, as another process would.
  ASSERT_TRUE(testing_support::RunProcess({"touch", "-d", "2001-01-01", path.string()}).ok());
  char name[16];
  DWORD count = sizeof name;
  // The escaped key is the only key, so it is at index 0 and must come back as a single backslash.
  ASSERT_EQ(RegEnumKeyExA(HKEY_CURRENT_USER, 0, name, &count, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(std::string(name, count), "\\");
}

// What killed writers left beside the hive under "<hive>.XXXXXX" names goes with the next
// write; other files stay.
TEST_F(RegistryStateTest, NextWriteRemovesTemporaryFilesOfEarlierWriters) {
  const std::filesystem::path path = platform::registry::HivePath(HKEY_CURRENT_USER);
  const std::string v = "x";
  ASSERT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "first", 0, REG_SZ, Data(v), Size(v)), 0);
  const std::string hive = path.filename().string();
  // Only "<hive>.a1B2c3" fits the "<hive>.XXXXXX" pattern of six letters or digits. ".old" and the
  // seven-character ".a1B2c3d" do not fit it, so they must survive.
  for (const std::string& name : {hive + ".a1B2c3", hive + ".old", hive + ".a1B2c3d"}) {
    ASSERT_TRUE(WriteFileBytes(path.parent_path() / name, "[K]\n"));
  }
  // The second write is the one that must clear what earlier writers left.
  ASSERT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "second", 0, REG_SZ, Data(v), Size(v)), 0);
  EXPECT_FALSE(std::filesystem::exists(path.parent_path() / (hive + ".a1B2c3")));
  EXPECT_TRUE(std::filesystem::exists(path.parent_path() / (hive + ".old")));
  EXPECT_TRUE(std::filesystem::exists(path.parent_path() / (hive + ".a1B2c3d")));
}

// Hive and lock files are the user's alone (0600), in a folder only the user can enter (0700).
TEST_F(RegistryStateTest, FilesArePrivateToTheUser) {
  // A umask of 0 removes no bits, so any mode wider than 0600 or 0700 would show. The old mask is
  // restored after the writes.
  const mode_t old_mask = ::umask(0);  // even a permissive umask must not widen them
  const std::string v = "x";
  EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "v", 0, REG_SZ, Data(v), Size(v)), 0);
  HKEY key = nullptr;
  // Creating a key under HKEY_CLASSES_ROOT makes the registry write the classes hive and its lock.
  EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            0);
  EXPECT_EQ(RegCloseKey(key), 0);
  ::umask(old_mask);
  const std::filesystem::path user = platform::registry::HivePath(HKEY_CURRENT_USER);
  const std::filesystem::path classes = platform::registry::HivePath(HKEY_CLASSES_ROOT);
  EXPECT_EQ(user, state_.root() / "registry" / "user.hive");
  EXPECT_EQ(classes, state_.root() / "registry" / "classes.hive");
  for (const std::filesystem::path& file :
       {user, classes, std::filesystem::path(user.string() + ".lock")}) {
    SCOPED_TRACE(file.string());
    // "%a" prints the access bits in octal.
    EXPECT_EQ(Stat("%a", file), "600");
  }
  EXPECT_EQ(Stat("%a", user.parent_path()), "700");
  // Nothing but the hives and their locks is left behind (no temporary files).
  std::vector<std::string> names;
  // The iterator skips "." and "..", and its order is unspecified, so the names are sorted before
  // they are compared.
  for (const auto& entry : std::filesystem::directory_iterator(user.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"classes.hive", "classes.hive.lock", "user.hive",
                                             "user.hive.lock"}));
}

}  // namespace
