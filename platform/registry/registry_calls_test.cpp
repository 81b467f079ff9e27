// The registry calls as callers see them: value types through "A" and "W", the size rules,
// enumeration, deletion, case-insensitive names, argument checks and RegKey.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry/names.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_core.h"
#include "platform/registry/testing/registry_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

using registry_test::Ansi;
using registry_test::Wide;

// Each int becomes one byte, so raw data such as Bytes({0x78, 0x56, 0x34, 0x12}) is stored exactly
// in the order listed.
std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// The UTF-16 units are copied two bytes each in memory order, the form "W" calls take and return
// for texts. A NUL must be part of the text if the caller wants one.
std::string WideBytes(const std::u16string& text) {
  std::string s(text.size() * 2, '\0');
  std::memcpy(s.data(), text.data(), s.size());
  return s;
}

// Data and Size adapt a std::string to the BYTE pointer and DWORD byte count the calls take.
const BYTE* Data(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }
DWORD Size(const std::string& s) { return static_cast<DWORD>(s.size()); }

class RegistryCallsTest : public ::testing::Test {
 protected:
  // CreateKey: creates (or opens) `path` under HKEY_CURRENT_USER with every right.
  platform::RegKey CreateKey(const char* path, HKEY root = HKEY_CURRENT_USER) {
    platform::RegKey key;
    // EXPECT rather than ASSERT is used because a fatal assertion cannot be used in a function
    // that returns a value. A failure is reported with the path and returns an empty RegKey.
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, key.put(), nullptr),
              ERROR_SUCCESS)
        << path;
    return key;
  }

  // QueryA / QueryW: the data of a value in the caller's encoding (size query, then the read).
  static LONG QueryA(HKEY key, const char* name, DWORD* type, std::string* data) {
    DWORD size = 0;
    // The size query comes first. Any nonzero code, such as ERROR_FILE_NOT_FOUND, is returned
    // before *data is touched.
    if (LONG rc = RegQueryValueExA(key, name, nullptr, type, nullptr, &size); rc != 0) return rc;
    // The buffer is filled with 0x7f so that bytes the call did not write stay visible when the
    // result is compared.
    data->assign(size, '\x7f');
    const LONG rc = RegQueryValueExA(key, name, nullptr, type,
                                     reinterpret_cast<BYTE*>(data->data()), &size);
    // The buffer is trimmed to the size the read reports, so *data holds exactly what a caller
    // receives, NUL included for texts.
    data->resize(size);
    return rc;
  }
  // QueryW does the same through the "W" call and also returns raw bytes, UTF-16 for texts.
  static LONG QueryW(HKEY key, const char16_t* name, DWORD* type, std::string* data) {
    DWORD size = 0;
    if (LONG rc = RegQueryValueExW(key, name, nullptr, type, nullptr, &size); rc != 0) return rc;
    data->assign(size, '\x7f');
    const LONG rc = RegQueryValueExW(key, name, nullptr, type,
                                     reinterpret_cast<BYTE*>(data->data()), &size);
    data->resize(size);
    return rc;
  }

  testing_support::ScopedUserState state_;
};

// Every value type written through one encoding reads back through both, and the hive file
// (read again from a copy, so nothing cached is used) keeps it.
TEST_F(RegistryCallsTest, EveryTypeRoundTripsThroughAnsiAndWide) {
  struct Row {
    const char* comment;
    DWORD type;
    std::string utf8_or_bytes;  // UTF-8 text for text types, raw bytes otherwise
  };
  const std::vector<Row> rows = {
      {"Czech text, every accented letter kind", REG_SZ, "Příliš žluťoučký kůň úpěl ďábelské ódy"},
      {"empty text", REG_SZ, ""},
      {"text with the file format's special characters", REG_SZ, "a\"b\\c\nd\te\r;[x]=@%41"},
      {"expandable text", REG_EXPAND_SZ, "%HOME%\\Vardec.log"},
      {"number", REG_DWORD, Bytes({0x78, 0x56, 0x34, 0x12})},
      {"number type with 2 bytes keeps its bytes", REG_DWORD, Bytes({0x01, 0x02})},
      {"binary with NUL and 0xFF", REG_BINARY, Bytes({0x30, 0x82, 0x00, 0xFF, 0x0A, 0x0D})},
      {"empty binary", REG_BINARY, ""},
      {"other type (multi-string) kept as raw bytes", 7, Bytes({'a', 0, 'b', 0, 0, 0})},
      {"other type (64-bit number)", 11, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {"type number beyond the known ones", 0xFFFFFFFF, Bytes({0xAB})},
  };
  platform::RegKey key = CreateKey("Software\\Trelvik\\Nodrim\\Types");
  // Each row is written once through "A" and once through "W", each time overwriting the same
  // value "V", and is read back through both encodings after each write.
  for (int written_wide = 0; written_wide < 2; ++written_wide) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.comment) + (written_wide ? " (written W)" : " (written A)"));
      // Only REG_SZ and REG_EXPAND_SZ are converted between encodings. Every other type,
      // multi-strings included, must come back byte for byte.
      const bool text = row.type == REG_SZ || row.type == REG_EXPAND_SZ;
      // The expected text carries exactly one NUL, because reads return texts terminated once.
      // Ansi and Wide give the UTF-8 row text in each encoding.
      const std::string ansi = text ? Ansi(row.utf8_or_bytes) + '\0' : row.utf8_or_bytes;
      const std::string wide =
          text ? WideBytes(Wide(row.utf8_or_bytes) + u'\0') : row.utf8_or_bytes;
      if (written_wide) {
        ASSERT_EQ(RegSetValueExW(key.get(), u"V", 0, row.type, Data(wide), Size(wide)), 0);
      } else {
        ASSERT_EQ(RegSetValueExA(key.get(), "V", 0, row.type, Data(ansi), Size(ansi)), 0);
      }
      // The hive file keeps texts as UTF-8 and is read back from a copy in a fresh folder.
      const std::string file =
          testing_support::ReadFileText(platform::registry::HivePath(HKEY_CURRENT_USER));
      // The expected line is built from the raw text, so only texts free of backslashes, quotes
      // and line-control characters are searched for. REG_EXPAND_SZ lines carry "expand:" before
      // the quoted text.
      if (text && row.utf8_or_bytes.find_first_of("\\\"\n\r\t") == std::string::npos) {
        EXPECT_NE(file.find("\"V\"=" + std::string(row.type == REG_SZ ? "" : "expand:") + "\"" +
                            row.utf8_or_bytes + "\""),
                  std::string::npos)
            << file;
      }
      // The fresh state is made after the file was read, so HivePath below names the fresh hive,
      // and the copied text is what the reread handle sees.
      testing_support::ScopedUserState fresh;
      ASSERT_TRUE(
          testing_support::WriteFileBytes(platform::registry::HivePath(HKEY_CURRENT_USER), file));
      platform::RegKey reread;
      // The path is given in a different case from the one it was created with, so the reopen also
      // checks that key names match case-insensitively.
      ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\TRELVIK\\nodrim\\types", 0,
                              KEY_READ, reread.put()),
                0);
      // The handle opened before the copy and the one opened on the copy must give identical types
      // and bytes.
      for (HKEY k : {key.get(), reread.get()}) {
        DWORD type = 0;
        std::string got;
        ASSERT_EQ(QueryA(k, "V", &type, &got), 0);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(got, ansi);
        // The lowercase "v" checks that value names match regardless of case in the "W" call too.
        ASSERT_EQ(QueryW(k, u"v", &type, &got), 0);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(got, wide);
      }
    }
  }
}

// A text given without its NUL, or with data after one, is stored up to the first NUL and read
// back with exactly one.
TEST_F(RegistryCallsTest, TextEndsAtFirstNulAndComesBackTerminated) {
  platform::RegKey key = CreateKey("Software\\T");
  const std::string no_nul = "abc";
  // The string is built with an explicit length of 5 so that the NUL and the "cd" after it are
  // really part of the data.
  const std::string tail = std::string("ab\0cd", 5);
  ASSERT_EQ(RegSetValueExA(key.get(), "a", 0, REG_SZ, Data(no_nul), Size(no_nul)), 0);
  ASSERT_EQ(RegSetValueExA(key.get(), "b", 0, REG_SZ, Data(tail), Size(tail)), 0);
  std::string got;
  DWORD type;
  ASSERT_EQ(QueryA(key.get(), "a", &type, &got), 0);
  // "abc" was given without a NUL, is stored as "abc", and comes back as 4 bytes with one NUL
  // added.
  EXPECT_EQ(got, std::string("abc\0", 4));
  ASSERT_EQ(QueryA(key.get(), "b", &type, &got), 0);
  // The text stops at the first NUL, so "cd" is never stored.
  EXPECT_EQ(got, std::string("ab\0", 3));
}

// The size rules of RegQueryValueEx for each encoding and type.
TEST_F(RegistryCallsTest, QuerySizeRules) {
  platform::RegKey key = CreateKey("Software\\Sizes");
  // "Žluť" has 4 characters: 5 ANSI bytes and 10 UTF-16 bytes with the NUL. The snowman is not
  // in code page 1250: one "?" in ANSI; the emoji takes a surrogate pair in UTF-16.
  const std::string text = Ansi("Žluť") + '\0';
  const std::u16string emoji_w = u"\u017D\U0001F600";  // "Ž", emoji
  const std::string snowman_wide = WideBytes(std::u16string(u"\u017D\u2603") + u'\0');
  // The snowman text is written through "W" and later read through "A", where the snowman has no
  // code-page form.
  ASSERT_EQ(RegSetValueExW(key.get(), u"snowman", 0, REG_SZ, Data(snowman_wide),
                           Size(snowman_wide)),
            0);
  // The same "Žluť" text is written through "A" here and read back through both encodings below.
  ASSERT_EQ(RegSetValueExA(key.get(), "text", 0, REG_SZ, Data(text), Size(text)), 0);
  const std::string emoji_wide = WideBytes(emoji_w + u'\0');
  ASSERT_EQ(RegSetValueExW(key.get(), u"emoji", 0, REG_SZ, Data(emoji_wide), Size(emoji_wide)),
            0);
  const std::string dword = Bytes({1, 0, 0, 0});
  ASSERT_EQ(RegSetValueExA(key.get(), "dword", 0, REG_DWORD, Data(dword), Size(dword)), 0);
  const std::string bin = Bytes({9, 8, 7});
  ASSERT_EQ(RegSetValueExA(key.get(), "bin", 0, REG_BINARY, Data(bin), Size(bin)), 0);

  struct Expect {
    const char* name;
    bool wide;
    std::string data;  // what a large enough buffer receives
  };
  // Each name is paired with the encoding it is read through. The emoji value is checked only
  // through "W".
  const std::vector<Expect> values = {
      {"text", false, text},
      {"text", true, WideBytes(Wide("Žluť") + u'\0')},
      {"snowman", false, Ansi("Ž") + "?" + '\0'},
      {"emoji", true, emoji_wide},
      {"dword", false, dword},
      {"dword", true, dword},
      {"bin", false, bin},
      {"bin", true, bin},
  };
  // kNone passes NULL data with size 0, and kZero passes a real buffer with size 0. kNoSize passes
  // a buffer without a size pointer, and kNothing passes neither.
  enum class Buffer { kNone, kExact, kOneShort, kZero, kLarger, kNoSize, kNothing };
  struct Case {
    const char* comment;
    Buffer buffer;
    LONG rc;
    bool size_is_needed;  // *lpcbData holds the size needed afterwards
    bool data_written;
  };
  const Case cases[] = {
      {"no buffer: the size needed", Buffer::kNone, ERROR_SUCCESS, true, false},
      {"exact buffer: the data", Buffer::kExact, ERROR_SUCCESS, true, true},
      {"one byte short: more data, the size needed", Buffer::kOneShort, ERROR_MORE_DATA, true,
       false},
      {"buffer of size 0: more data", Buffer::kZero, ERROR_MORE_DATA, true, false},
      {"larger buffer: the data and its real size", Buffer::kLarger, ERROR_SUCCESS, true, true},
      {"buffer without a size: invalid", Buffer::kNoSize, ERROR_INVALID_PARAMETER, false, false},
      {"neither buffer nor size: the value exists", Buffer::kNothing, ERROR_SUCCESS, false,
       false},
  };
  for (const Expect& v : values) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + (v.wide ? " W: " : " A: ") + c.comment);
      const DWORD needed = Size(v.data);
      // buf holds needed+8 bytes of 0x55, so every declared size fits inside it. Any write, even
      // one past the declared size, changes bytes compared below.
      std::string buf(needed + 8, '\x55');
      DWORD size = 0;
      switch (c.buffer) {
        case Buffer::kExact: size = needed; break;
        // needed is at least 3 for every value (the shortest is "bin"), so needed - 1 cannot wrap
        // around.
        case Buffer::kOneShort: size = needed - 1; break;
        case Buffer::kLarger: size = needed + 8; break;
        // kNone, kZero, kNoSize and kNothing all start with size 0. The last two never hand the
        // size to the call.
        default: size = 0; break;
      }
      BYTE* data = (c.buffer == Buffer::kNone || c.buffer == Buffer::kNothing)
                       ? nullptr
                       : reinterpret_cast<BYTE*>(buf.data());
      DWORD* size_p = (c.buffer == Buffer::kNoSize || c.buffer == Buffer::kNothing) ? nullptr
                                                                                     : &size;
      DWORD type = 0;
      LONG rc;
      if (v.wide) {
        const std::u16string name = Wide(v.name);
        rc = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data, size_p);
      } else {
        rc = RegQueryValueExA(key.get(), v.name, nullptr, &type, data, size_p);
      }
      EXPECT_EQ(rc, c.rc);
      // On success size becomes the data's real size, not the buffer's, which is why kLarger also
      // expects needed.
      if (c.size_is_needed) {
        EXPECT_EQ(size, needed);
      }
      if (c.data_written) {
        EXPECT_EQ(buf.substr(0, needed), v.data);
      } else {
        // Failures and size-only queries must leave all needed+8 filler bytes exactly as they
        // were.
        EXPECT_EQ(buf, std::string(needed + 8, '\x55'));
      }
    }
  }
  DWORD size = 0;
  // A missing value fails before any size is reported, in both encodings.
  EXPECT_EQ(RegQueryValueExA(key.get(), "missing", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(key.get(), u"missing", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
}

// NULL and "" both name the default value, which does not exist until it is set.
TEST_F(RegistryCallsTest, DefaultValueIsNullOrEmptyName) {
  platform::RegKey key = CreateKey("Software\\Default");
  // Even with every pointer NULL, the query reports that the default value does not exist yet.
  EXPECT_EQ(RegQueryValueExA(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  const std::string text = "Palvex Class";
  // A NULL name writes the default value. The text is given without a NUL and is read back with
  // one.
  ASSERT_EQ(RegSetValueExA(key.get(), nullptr, 0, REG_SZ, Data(text), Size(text)), 0);
  DWORD type;
  std::string got;
  // The value written under NULL is read back under "" through "A" and under NULL through "W".
  EXPECT_EQ(QueryA(key.get(), "", &type, &got), 0);
  EXPECT_EQ(got, text + '\0');
  EXPECT_EQ(QueryW(key.get(), nullptr, &type, &got), 0);
  EXPECT_EQ(got, WideBytes(std::u16string(u"Palvex Class") + u'\0'));
  // Deleting through "" in "W" removes what NULL named in "A".
  EXPECT_EQ(RegDeleteValueW(key.get(), u""), 0);
  EXPECT_EQ(RegQueryValueExA(key.get(), "", nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  // Deleting the already-missing default value reports ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegDeleteValueA(key.get(), nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryCallsTest, CreateReportsDispositionAndMakesParents) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // One call creates all three missing levels below Software, and the disposition reports a new
  // key.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\A\\B\\C", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, &disposition),
            0);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_EQ(RegCloseKey(key), 0);
  // A different case and a trailing backslash reach the same key, so it is opened rather than
  // created, this time with KEY_READ only.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\a\\b\\c\\", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key, &disposition),
            0);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(RegCloseKey(key), 0);
  // Each parent level made along the way must now open on its own.
  for (const char* parent : {"Software", "Software\\A", "Software\\A\\B"}) {
    SCOPED_TRACE(parent);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, parent, 0, KEY_READ, &key), 0);
    EXPECT_EQ(RegCloseKey(key), 0);
  }
  // The old call creates with every right the caller may have.
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Old", &key), 0);
  // The write succeeds only if the handle from RegCreateKeyA carries the set right.
  const std::string v = "x";
  EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, Data(v), Size(v)), 0);
  EXPECT_EQ(RegCloseKey(key), 0);
  // key still holds the closed handle's value here, so the NULL check below shows that a failed
  // open resets it.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Missing", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
}

// Subkeys come in case-insensitive name order, values in the order first written; the end is
// ERROR_NO_MORE_ITEMS and a short name buffer ERROR_MORE_DATA.
TEST_F(RegistryCallsTest, Enumeration) {
  platform::RegKey key = CreateKey("Software\\Enum");
  // The subkeys are created out of order. "čočka" is given as UTF-8, and Wide converts it for the
  // "W" call.
  for (const char* sub : {"Zeta", "alpha", "Beta", "\xC4\x8D" "o\xC4\x8Dka"}) {  // "čočka"
    platform::RegKey child;
    // Options 0 is accepted as non-volatile, since CreateKeyT rejects every other value.
    ASSERT_EQ(RegCreateKeyExW(key.get(), Wide(sub).c_str(), 0, nullptr, 0, KEY_READ, nullptr,
                              child.put(), nullptr),
              0);
  }
  const std::string one = Bytes({1, 0, 0, 0});
  // The value names include "", the default value, and are written in this order.
  for (const char* name : {"z", "", "a", "Mid"}) {
    ASSERT_EQ(RegSetValueExA(key.get(), name, 0, REG_DWORD, Data(one), Size(one)), 0);
  }

  // The expected order is case-insensitive alphabetical for the ASCII names, with "čočka" after
  // "Zeta".
  const std::vector<std::string> keys = {"alpha", "Beta", "Zeta", "\xC4\x8Do\xC4\x8Dka"};
  // The loop runs one index past the end so the last pass checks ERROR_NO_MORE_ITEMS in both
  // encodings.
  for (DWORD i = 0; i <= keys.size(); ++i) {
    SCOPED_TRACE(i);
    char name_a[64];
    char16_t name_w[64];
    DWORD count_a = 64;
    DWORD count_w = 64;
    FILETIME ft{};
    const LONG rc_a =
        RegEnumKeyExA(key.get(), i, name_a, &count_a, nullptr, nullptr, nullptr, &ft);
    const LONG rc_w =
        RegEnumKeyExW(key.get(), i, name_w, &count_w, nullptr, nullptr, nullptr, nullptr);
    if (i == keys.size()) {
      EXPECT_EQ(rc_a, ERROR_NO_MORE_ITEMS);
      EXPECT_EQ(rc_w, ERROR_NO_MORE_ITEMS);
      continue;
    }
    ASSERT_EQ(rc_a, 0);
    ASSERT_EQ(rc_w, 0);
    // count_a holds the length without the NUL, and the NUL must follow the name in the buffer.
    EXPECT_EQ(std::string(name_a, count_a), Ansi(keys[i]));
    EXPECT_EQ(name_a[count_a], '\0');
    EXPECT_EQ(std::u16string(name_w, count_w), Wide(keys[i]));
    EXPECT_NE(ft.dwHighDateTime, 0u);  // the hive's last write, a FILETIME after 1601
  }
  // "alpha" needs 6 characters with its NUL.
  char small[8] = "xxxxxxx";
  // A count of 5 holds the characters of "alpha" but not its NUL.
  DWORD count = 5;
  EXPECT_EQ(RegEnumKeyExA(key.get(), 0, small, &count, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  count = 6;
  // With an exact fit of 6, the call writes "alpha" and its NUL and sets the count to the length,
  // 5.
  EXPECT_EQ(RegEnumKeyExA(key.get(), 0, small, &count, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(count, 5u);
  EXPECT_STREQ(small, "alpha");

  const std::vector<std::string> values = {"z", "", "a", "Mid"};
  // Values come back in the order first written, "" included, each a 4-byte DWORD.
  for (DWORD i = 0; i <= values.size(); ++i) {
    SCOPED_TRACE(i);
    char16_t name[16];
    DWORD count_w = 16;
    DWORD type = 0;
    BYTE data[8];
    DWORD size = sizeof data;
    const LONG rc = RegEnumValueW(key.get(), i, name, &count_w, nullptr, &type, data, &size);
    if (i == values.size()) {
      EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(std::u16string(name, count_w), Wide(values[i]));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
  }
  // Value enumeration follows the data size rules.
  char name[16];
  DWORD name_count = 16;
  BYTE data[2];
  DWORD size = sizeof data;
  // Index 3 is "Mid". Its 4-byte DWORD does not fit the 2-byte buffer, so the call reports
  // ERROR_MORE_DATA and the needed size of 4, with no type pointer given.
  EXPECT_EQ(RegEnumValueA(key.get(), 3, name, &name_count, nullptr, nullptr, data, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  name_count = 3;  // "Mid" needs 4
  // The name is checked before the data, so a short name buffer fails even when no data is asked
  // for.
  EXPECT_EQ(RegEnumValueA(key.get(), 3, name, &name_count, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
}

TEST_F(RegistryCallsTest, DeleteKeyAndTree) {
  // The returned RegKey objects are discarded, so these handles close at once. Only the keys
  // remain.
  CreateKey("Software\\Del\\B\\C");
  CreateKey("Software\\Del\\Other");
  platform::RegKey b;
  // This handle on B stays open while B itself is deleted below.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Del\\B", 0, KEY_ALL_ACCESS, b.put()), 0);

  // A key with subkeys stays, as on Windows.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Del\\B"), ERROR_ACCESS_DENIED);
  // The lowercase "c" is relative to B's handle. C has no subkeys, so the plain delete removes it.
  EXPECT_EQ(RegDeleteKeyW(b.get(), u"c"), 0);
  EXPECT_EQ(RegDeleteKeyW(b.get(), u"c"), ERROR_FILE_NOT_FOUND);
  // A NULL sub key is rejected rather than treated as "".
  EXPECT_EQ(RegDeleteKeyA(b.get(), nullptr), ERROR_INVALID_PARAMETER);
  // "" deletes the handle's own key; the handle then reports the key as deleted.
  EXPECT_EQ(RegDeleteKeyA(b.get(), ""), 0);
  const std::string v = "x";
  // Once its key is deleted, the handle gives ERROR_KEY_DELETED for writes, reads and creation
  // below it, rather than ERROR_INVALID_HANDLE.
  EXPECT_EQ(RegSetValueExA(b.get(), "v", 0, REG_SZ, Data(v), Size(v)), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryValueExA(b.get(), "v", nullptr, nullptr, nullptr, nullptr),
            ERROR_KEY_DELETED);
  HKEY h = nullptr;
  EXPECT_EQ(RegCreateKeyExA(b.get(), "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_KEY_DELETED);
  // release() takes the handle out of the RegKey, so it is closed exactly once, here. Closing the
  // handle of a deleted key still succeeds.
  EXPECT_EQ(RegCloseKey(b.release()), 0);

  // The whole tree goes at once; NULL clears a key's contents and keeps the key.
  CreateKey("Software\\Del\\B\\C\\D");
  // CreateKey on the existing "Software\\Del" opens it and reports nothing new.
  platform::RegKey del = CreateKey("Software\\Del");
  ASSERT_EQ(RegSetValueExA(del.get(), "v", 0, REG_SZ, Data(v), Size(v)), 0);
  // The lowercase "b" removes B, C and D in one call, even though B has subkeys, which
  // RegDeleteKey refuses.
  EXPECT_EQ(RegDeleteTreeA(del.get(), "b"), 0);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Del\\B", 0, KEY_READ, &h),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTreeA(del.get(), "b"), ERROR_FILE_NOT_FOUND);
  // NULL removes the subkey Other and the value "v" from Del itself. The open below shows that Del
  // stays.
  EXPECT_EQ(RegDeleteTreeW(del.get(), nullptr), 0);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Del\\Other", 0, KEY_READ, &h),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExA(del.get(), "v", nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Del", 0, KEY_READ, &h), 0);
  EXPECT_EQ(RegCloseKey(h), 0);
  // A hive's root cannot be deleted.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
}

// Names match without regard to case for ASCII and for every letter of code page 1250, through
// both encodings; the case first written is kept. The letter pairs come from Python's Unicode
// case mapping over the letters of cp1250.
TEST_F(RegistryCallsTest, NamesAreCaseInsensitive) {
  // python3 prints, for the ASCII capitals and for the bytes from 0x80 up, each cp1250 capital
  // that has a one-letter lowercase form different from itself. Each pair is printed as four hex
  // digits, the capital's byte followed by the lowercase byte, one pair per line.
  const std::string pairs = testing_support::TrimmedNewlines(
      testing_support::RunProcess(
          {"python3", "-c",
           "for b in list(range(0x41, 0x5B)) + list(range(0x80, 0x100)):\n"
           "  c = bytes([b]).decode('cp1250', 'ignore')\n"
           "  if c and c.isupper() and len(c.lower()) == 1 and c.lower() != c:\n"
           "    print('%02x%s' % (b, c.lower().encode('cp1250').hex()))\n"})
          .out);
  std::vector<std::pair<char, char>> letters;
  // Each entry is 4 hex digits plus a newline, 5 characters in all. The trimmed output lacks the
  // final newline, hence the bound i + 4 <= size.
  for (size_t i = 0; i + 4 <= pairs.size(); i += 5) {
    letters.emplace_back(static_cast<char>(std::stoi(pairs.substr(i, 2), nullptr, 16)),
                         static_cast<char>(std::stoi(pairs.substr(i + 2, 2), nullptr, 16)));
  }
  ASSERT_GE(letters.size(), 26u + 30u);  // ASCII and the accented capitals of cp1250

  platform::RegKey root = CreateKey("Software\\Case");
  const std::string one = Bytes({1, 0, 0, 0});
  for (const auto& [upper, lower] : letters) {
    // The byte is masked with 0xFF because char may be signed and would otherwise print as a
    // negative number.
    SCOPED_TRACE(testing::Message() << "cp1250 0x" << std::hex << (static_cast<int>(upper) & 0xFF));
    // The two-character names "K"+capital and "k"+lowercase differ only in case, at both
    // positions.
    const std::string written = std::string("K") + upper;
    const std::string looked_up = std::string("k") + lower;
    platform::RegKey sub;
    ASSERT_EQ(RegCreateKeyExA(root.get(), written.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, sub.put(), nullptr),
              0);
    ASSERT_EQ(RegSetValueExA(sub.get(), written.c_str(), 0, REG_DWORD, Data(one), Size(one)), 0);
    platform::RegKey again;
    DWORD disposition = 0;
    // Creating under the lowercase name must open the existing subkey, as the disposition check
    // below shows.
    ASSERT_EQ(RegCreateKeyExA(root.get(), looked_up.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, again.put(), &disposition),
              0);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(RegQueryValueExA(again.get(), looked_up.c_str(), nullptr, nullptr, nullptr, nullptr),
              0);
    // Writing under the other case replaces the value and keeps its first name.
    ASSERT_EQ(RegSetValueExA(again.get(), looked_up.c_str(), 0, REG_BINARY, Data(one), Size(one)),
              0);
    char name[8];
    DWORD count = sizeof name;
    DWORD type = 0;
    // Enumeration shows the name as first written and REG_BINARY from the second write, so the
    // second write replaced the value rather than adding one.
    ASSERT_EQ(RegEnumValueA(again.get(), 0, name, &count, nullptr, &type, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(name, count), written);
    EXPECT_EQ(type, REG_BINARY);
    // count is left at 2 by the call above. Index 1 fails in EnumValue before any name is copied,
    // so it still reports ERROR_NO_MORE_ITEMS.
    EXPECT_EQ(RegEnumValueA(again.get(), 1, name, &count, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
  }
  // Through W as well, across the two encodings.
  platform::RegKey w;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\CASE\\K\u0158", 0, KEY_READ, w.put()),
            0);  // "KŘ" written as ANSI 0xD8
  // No two letters merged: one subkey per pair.
  DWORD subkeys = 0;
  char name[8];
  DWORD count = sizeof name;
  // Each success overwrites count with the name length, so it is reset after every step.
  while (RegEnumKeyExA(root.get(), subkeys, name, &count, nullptr, nullptr, nullptr, nullptr) ==
         0) {
    ++subkeys;
    count = sizeof name;
  }
  // One subkey per pair means no two capitals folded into the same stored name.
  EXPECT_EQ(subkeys, letters.size());
}

TEST_F(RegistryCallsTest, InvalidArgumentsGiveWin32Codes) {
  platform::RegKey key = CreateKey("Software\\Args");
  platform::RegKey read_only;
  // The next three handles open the same key with fewer rights, for the access rows below.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Args", 0, KEY_READ, read_only.put()), 0);
  platform::RegKey query_only;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Args", 0, KEY_QUERY_VALUE,
                          query_only.put()),
            0);
  platform::RegKey set_only;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Args", 0, KEY_SET_VALUE, set_only.put()),
            0);
  // A handle value that no open call in this test returned, so the registry does not know it.
  const HKEY bogus = reinterpret_cast<HKEY>(std::uintptr_t{0x1234});
  const std::string four = Bytes({1, 2, 3, 4});
  // The sizes sit on each side of the limits: 255 and 256 characters for a key level, 16384 for a
  // value name, and 1 MiB and one byte more for data.
  const std::string long_level(256, 'k');
  const std::string max_level(255, 'k');
  const std::string long_value_name(16384, 'v');
  const std::string too_big((size_t{1} << 20) + 1, 'b');
  const std::string max_data(size_t{1} << 20, 'b');
  HKEY out = nullptr;
  DWORD reserved = 0;
  char name[8];
  DWORD count = sizeof name;

  struct Row {
    const char* comment;
    std::function<LONG()> call;
    LONG expected;
  };
  // The lambdas capture by reference, so each one sees out and count as the loop resets them.
  const std::vector<Row> rows = {
      {"no result pointer", [&] { return RegOpenKeyExA(HKEY_CURRENT_USER, "S", 0, KEY_READ,
                                                       nullptr); }, ERROR_INVALID_PARAMETER},
      {"unknown handle", [&] { return RegOpenKeyExA(bogus, "S", 0, KEY_READ, &out); },
       ERROR_INVALID_HANDLE},
      {"null handle", [&] { return RegQueryValueExA(nullptr, "v", nullptr, nullptr, nullptr,
                                                    nullptr); }, ERROR_INVALID_HANDLE},
      {"close unknown handle", [&] { return RegCloseKey(bogus); }, ERROR_INVALID_HANDLE},
      {"close null", [&] { return RegCloseKey(nullptr); }, ERROR_INVALID_HANDLE},
      {"close predefined key", [&] { return RegCloseKey(HKEY_CURRENT_USER); }, ERROR_SUCCESS},
      {"leading backslash", [&] { return RegOpenKeyExA(HKEY_CURRENT_USER, "\\Software", 0,
                                                       KEY_READ, &out); }, ERROR_BAD_PATHNAME},
      {"empty level", [&] { return RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\\\X", 0,
                                                   nullptr, 0, KEY_ALL_ACCESS, nullptr, &out,
                                                   nullptr); }, ERROR_BAD_PATHNAME},
      {"level of 256 characters", [&] { return RegCreateKeyExA(key.get(), long_level.c_str(), 0,
                                                               nullptr, 0, KEY_ALL_ACCESS,
                                                               nullptr, &out, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"value name of 16384 characters",
       [&] { return RegSetValueExA(key.get(), long_value_name.c_str(), 0, REG_BINARY,
                                   Data(four), 4); }, ERROR_INVALID_PARAMETER},
      {"data over 1 MiB", [&] { return RegSetValueExA(key.get(), "big", 0, REG_BINARY,
                                                      Data(too_big), Size(too_big)); },
       ERROR_INVALID_PARAMETER},
      {"null data with a size", [&] { return RegSetValueExA(key.get(), "v", 0, REG_BINARY,
                                                            nullptr, 4); }, ERROR_NOACCESS},
      {"reserved pointer given to a query",
       [&] { return RegQueryValueExA(key.get(), "v", &reserved, nullptr, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"enumeration without a name buffer",
       [&] { return RegEnumKeyExA(key.get(), 0, nullptr, &count, nullptr, nullptr, nullptr,
                                  nullptr); }, ERROR_INVALID_PARAMETER},
      {"enumeration without a name size",
       [&] { return RegEnumValueA(key.get(), 0, name, nullptr, nullptr, nullptr, nullptr,
                                  nullptr); }, ERROR_INVALID_PARAMETER},
      {"volatile option", [&] { return RegCreateKeyExA(key.get(), "Vol", 0, nullptr, 1,
                                                       KEY_ALL_ACCESS, nullptr, &out,
                                                       nullptr); }, ERROR_INVALID_PARAMETER},
      {"write through a read-only handle",
       [&] { return RegSetValueExA(read_only.get(), "v", 0, REG_BINARY, Data(four), 4); },
       ERROR_ACCESS_DENIED},
      {"create below a read-only handle",
       [&] { return RegCreateKeyExA(read_only.get(), "Sub", 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &out, nullptr); }, ERROR_ACCESS_DENIED},
      {"enumerate keys through a handle with only the query right",
       [&] { return RegEnumKeyExA(query_only.get(), 0, name, &count, nullptr, nullptr, nullptr,
                                  nullptr); }, ERROR_ACCESS_DENIED},
      {"query through a handle with only the set right",
       [&] { return RegQueryValueExA(set_only.get(), "v", nullptr, nullptr, nullptr, nullptr); },
       ERROR_ACCESS_DENIED},
      // The limits themselves are allowed.
      {"level of 255 characters", [&] {
         // The created handle is closed again, so only the key remains for later rows.
         LONG rc = RegCreateKeyExA(key.get(), max_level.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                   nullptr, &out, nullptr);
         RegCloseKey(out);
         return rc; }, ERROR_SUCCESS},
      {"data of 1 MiB", [&] { return RegSetValueExA(key.get(), "max", 0, REG_BINARY,
                                                    Data(max_data), Size(max_data)); },
       ERROR_SUCCESS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // out and count are reset before each row because an earlier row may have written them.
    out = nullptr;
    count = sizeof name;
    EXPECT_EQ(row.call(), row.expected);
  }
  // A closed handle is dead, and closing it again fails.
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Args", 0, KEY_READ, &h), 0);
  EXPECT_EQ(RegCloseKey(h), 0);
  // A handle can be closed once. After that both closing and using it give ERROR_INVALID_HANDLE.
  EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExA(h, "max", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryCallsTest, RegKeyClosesItsHandle) {
  HKEY raw = nullptr;
  {
    platform::RegKey key = CreateKey("Software\\Raii");
    raw = key.get();
    // The move leaves the source empty, and the target owns the same handle.
    platform::RegKey moved(std::move(key));
    EXPECT_FALSE(key);
    EXPECT_EQ(moved.get(), raw);
    // ERROR_FILE_NOT_FOUND rather than ERROR_INVALID_HANDLE shows that the handle survived the
    // move.
    EXPECT_EQ(RegQueryValueExA(raw, "x", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);  // still open
  }
  EXPECT_EQ(RegCloseKey(raw), ERROR_INVALID_HANDLE);  // closed by the destructor
  // Its destructor closes HKEY_CURRENT_USER, which RegCloseKey accepts with ERROR_SUCCESS.
  platform::RegKey root(HKEY_CURRENT_USER);           // predefined keys need no closing
}

}  // namespace

namespace {

// MergeTree: a whole tree goes in one write of the hive, or nothing of it when any name or
// value is beyond the registry's limits.
TEST(MergeTreeTest, AppliesAWholeTreeOrNothing) {
  testing_support::ScopedUserState state;
  namespace reg = platform::registry;
  struct Case {
    const char* why;
    std::string key_name;
    std::string value_name;
    size_t data_size;
    LONG rc;
  };
  // Each case puts exactly one bad part into the child; the last case has none.
  const Case cases[] = {
      {"a key name with a separator", "A\\B", "V", 4, ERROR_BAD_PATHNAME},
      {"a key name beyond 255 characters", std::string(256, 'k'), "V", 4,
       ERROR_INVALID_PARAMETER},
      {"a value beyond 1 MiB", "Sub", "V", reg::kMaxValueDataBytes + 1, ERROR_INVALID_PARAMETER},
      {"a value name that is no UTF-8", "Sub", "\xff", 4, ERROR_INVALID_PARAMETER},
      {"a good tree", "Sub", "V", 4, ERROR_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Merged is removed first so each case starts without it. The result is ignored because
    // nothing exists on the first pass.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Merged");
    reg::RegNode tree;
    // The unnamed top node stands for the root given to MergeTree, and its children build the path
    // Software\\Merged.
    reg::RegNode& top = tree.AddChild("Software").AddChild("Merged");
    // "First" is valid on its own but must vanish together with the bad child when the merge
    // fails.
    top.SetValue("First", REG_SZ, "kept only with the rest");
    top.AddChild(c.key_name).SetValue(c.value_name, REG_BINARY, std::string(c.data_size, 'd'));
    EXPECT_EQ(reg::MergeTree(HKEY_CURRENT_USER, tree), c.rc);
    platform::RegKey key;
    const bool there =
        RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Merged", 0, KEY_READ, key.put()) ==
        ERROR_SUCCESS;
    // Merged exists only after the good case, so a failed merge leaves no part of the tree behind.
    EXPECT_EQ(there, c.rc == ERROR_SUCCESS);
  }
  // Existing values of the same name are replaced, others kept.
  reg::RegNode again;
  // "first" matches the existing "First" regardless of case, so it replaces that value.
  again.AddChild("Software").AddChild("Merged").SetValue("first", REG_SZ, "replaced");
  ASSERT_EQ(reg::MergeTree(HKEY_CURRENT_USER, again), ERROR_SUCCESS);
  platform::RegKey sub;
  // The subkey Sub from the good case must survive a merge that does not mention it.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Merged\\Sub", 0, KEY_READ, sub.put()),
            ERROR_SUCCESS);
  char text[32] = {};
  DWORD size = sizeof text;
  platform::RegKey merged;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Merged", 0, KEY_READ, merged.put()),
            ERROR_SUCCESS);
  // The value is read under its first name, "First". The text comes back with its NUL into the
  // zeroed 32-byte buffer, so it can be compared as a C string.
  ASSERT_EQ(RegQueryValueExA(merged.get(), "First", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, "replaced");
}

}  // namespace
