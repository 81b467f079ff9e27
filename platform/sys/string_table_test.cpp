// String tables: compile-time checks, lookup, LoadStringW and LoadStringA buffer rules. The
// expected UTF-16 comes from the compiler's u"" literals, the expected ANSI bytes from iconv.
#include "platform/sys/string_table.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sys/last_error.h"
#include "platform/sys/load_string.h"
#include "platform/text/load_string_ansi.h"
#include "platform/win_error.h"
#include "tests/support/child_process.h"

namespace sys_test {
// The constinit declaration requires the definition to be constant-initialised, so no dynamic
// initialiser, in any order, can see the table unfilled.
extern constinit const platform::StringTable kTestTable;
}  // namespace sys_test

namespace {

using platform::StringResource;
using platform::string_table_internal::IsValidUtf8;
using platform::string_table_internal::IsWellFormed;
using sys_test::kTestTable;

// Read by a dynamic initialiser of this file, which may run before anything else of the
// program: the table, constant-initialised in another file, is already there.
std::u16string LoadedDuringStartUp() {
  WCHAR buffer[64];
  // The result is the count of characters written, without the NUL, which sets the length of the
  // string built below.
  int n = LoadStringW(kTestTable, 14, buffer, 64);
  return std::u16string(buffer, static_cast<size_t>(n));
}
// A dynamic initialiser: it runs before main, possibly before other files' initialisers, and the
// test below checks what it got.
const std::u16string kLoadedDuringStartUp = LoadedDuringStartUp();

// Compile-time checks of the table rules.
constexpr StringResource kSorted[] = {{1, "a"}, {2, "b"}, {70000, "c"}};
// Each of these breaks one rule: order, strictly ascending ids (a duplicate fails), a present
// text, and a lead byte that lacks its continuation.
constexpr StringResource kUnsorted[] = {{2, "b"}, {1, "a"}};
constexpr StringResource kDuplicate[] = {{1, "a"}, {1, "b"}};
constexpr StringResource kNullText[] = {{1, nullptr}};
constexpr StringResource kBadUtf8[] = {{1, "\xC5"}};
static_assert(IsWellFormed(kSorted));
// An empty span is well formed: the loop in IsWellFormed never runs.
static_assert(IsWellFormed(std::span<const StringResource>{}));
static_assert(!IsWellFormed(kUnsorted));
static_assert(!IsWellFormed(kDuplicate));
static_assert(!IsWellFormed(kNullText));
static_assert(!IsWellFormed(kBadUtf8));
// Lookup works in constant expressions too.
constexpr platform::StringTable kSortedTable{kSorted};
// Find(70000) over ids {1, 2, 70000}: mid 1 holds 2 < 70000, so low becomes 2; mid 2 holds 70000,
// so high becomes 2; entry 2 matches. Find(3) ends at the same index, whose id 70000 differs,
// giving nullptr.
static_assert(kSortedTable.Find(70000) != nullptr && kSortedTable.Find(70000)[0] == 'c');
static_assert(kSortedTable.Find(3) == nullptr);

TEST(StringTable, Utf8Rules) {
  const struct {
    const char* comment;
    const char* text;
    bool valid;
  } cases[] = {
      {"ASCII", "abc", true},
      {"two-byte Czech letters", "\xC5\xBE\x6C\x75\xC5\xA5", true},
      {"three-byte character", "\xE2\x82\xAC", true},
      {"four-byte character", "\xF0\x9F\x98\x80", true},
      {"lead byte without its continuation", "\xC5", false},
      {"overlong form of '/'", "\xC0\xAF", false},
      {"overlong three-byte form", "\xE0\x80\xAF", false},
      {"UTF-16 surrogate encoded", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"stray continuation byte", "a\x80", false},
      {"ANSI byte, not UTF-8", "Nov\xE1k", false},
  };
  // The overlong two-byte form and the stray continuation fail as lead bytes outside the accepted
  // ranges; the overlong three-byte form, the surrogate and the value beyond U+10FFFF fail the
  // range checks after decoding.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
  }
}

TEST(StringTable, FindByNumber) {
  const struct {
    const char* comment;
    UINT id;
    const char* expected;  // nullptr: missing
  } cases[] = {
      {"first entry", 0, "Akce proběhla bez chyb."},
      {"middle entry", 9009, "NodrimFiles:"},
      {"last entry", 40001, "Příliš žluťoučký kůň úpěl ďábelské ódy, 日本"},
      {"between two entries", 101, nullptr},
      {"above the last", 40002, nullptr},
      {"largest id", 0xFFFFFFFF, nullptr},
  };
  // The largest id drives `low` to the table's size, and Find's bounds check then returns nullptr
  // without reading past the end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    const char* found = kTestTable.Find(c.id);
    if (c.expected == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_STREQ(found, c.expected);
    }
  }
  // An empty table: `high` starts at 0, the search loop is skipped and `low` equals the size, so
  // nothing is found.
  platform::StringTable empty{std::span<const StringResource>{}};
  EXPECT_EQ(empty.Find(0), nullptr);
}

TEST(StringTable, UsableDuringStaticInitialisation) {
  EXPECT_EQ(kLoadedDuringStartUp, u"Nebylo možné otevřít soubor.");
}

TEST(LoadString, WideTextIsCutToTheBufferAndTerminated) {
  const struct {
    const char* comment;
    UINT id;
    int capacity;
    std::u16string expected;
  } cases[] = {
      {"whole text with room to spare", 40001, 100,
       u"Příliš žluťoučký kůň úpěl ďábelské ódy, 日本"},
      {"exactly the text and its NUL", 14, 29, u"Nebylo možné otevřít soubor."},
      {"one short: last character dropped", 14, 28, u"Nebylo možné otevřít soubor"},
      {"capacity 1 holds only the NUL", 14, 1, u""},
      {"a pair of surrogates is not split", 40000, 8, u"smile "},
      {"the pair fits", 40000, 9, u"smile \U0001F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    std::vector<WCHAR> buffer(static_cast<size_t>(c.capacity) + 4, u'#');
    // The capacity counts UTF-16 units including the NUL. Resource 40000 is "smile " plus one
    // character of two units: capacity 8 leaves 7 for text, too few for the pair, so the whole
    // pair is dropped and 6 units remain; capacity 9 leaves 8.
    int n = LoadStringW(kTestTable, c.id, buffer.data(), c.capacity);
    EXPECT_EQ(n, static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::u16string(buffer.data()), c.expected);
    // The buffer has 4 spare '#' units beyond the capacity; the first of them must be unchanged.
    EXPECT_EQ(buffer[static_cast<size_t>(c.capacity)], u'#');  // nothing beyond the capacity
  }
}

TEST(LoadString, MissingResourceAndBadArguments) {
  WCHAR wide[8] = {u'x'};
  char ansi[8] = {'x'};
  SetLastError(0);
  EXPECT_EQ(LoadStringW(kTestTable, 101, wide, 8), 0);
  // A missing resource still leaves an empty string in the buffer, not the 'x' it held.
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(LoadStringA(kTestTable, 101, ansi, 8), 0);
  EXPECT_EQ(ansi[0], 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));

  SetLastError(0);
  EXPECT_EQ(LoadStringW(kTestTable, 14, nullptr, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  // A capacity of 0 leaves no room even for the NUL, so it is refused like a null buffer.
  EXPECT_EQ(LoadStringA(kTestTable, 14, ansi, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The bytes iconv gives for `utf8` in Windows-1250.
std::string IconvCp1250(const std::string& utf8) {
  // `printf '%s'` passes the text without a newline or escape processing, taken as $1 so the shell
  // does not interpret it; `od -An -v -tx1` prints each byte as two hex digits with no offsets and
  // no lines elided.
  std::string hex = testing_support::TrimmedNewlines(
      testing_support::RunShell("printf '%s' \"$1\" | iconv -f UTF-8 -t CP1250 | od -An -v -tx1",
                                {utf8})
          .out);
  std::string bytes;
  // Spaces and newlines are skipped; each other pair of digits becomes one byte. The bound keeps a
  // full pair in range.
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ' || hex[i] == '\n') {
      ++i;
      continue;
    }
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return bytes;
}

TEST(LoadString, AnsiTextInCodePage1250) {
  const std::string czech = "Příliš žluťoučký kůň úpěl ďábelské ódy, ";
  const std::string czech_ansi = IconvCp1250(czech);
  ASSERT_EQ(czech_ansi.size(), 40u);  // one byte per character
  const struct {
    const char* comment;
    UINT id;
    int capacity;
    std::string expected;
  } cases[] = {
      {"Czech letters, and ? for those 1250 lacks", 40001, 100, czech_ansi + "??"},
      {"cut in bytes to capacity - 1", 40001, 11, czech_ansi.substr(0, 10)},
      {"exact fit", 14, 29, IconvCp1250("Nebylo možné otevřít soubor.")},
      {"capacity 1", 14, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    std::vector<char> buffer(static_cast<size_t>(c.capacity) + 4, '#');
    int n = LoadStringA(kTestTable, c.id, buffer.data(), c.capacity);
    EXPECT_EQ(n, static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::string(buffer.data()), c.expected);
    EXPECT_EQ(buffer[static_cast<size_t>(c.capacity)], '#');
  }
}

}  // namespace
