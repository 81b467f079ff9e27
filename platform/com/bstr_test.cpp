// BSTR allocation semantics, checked against the raw layout: a 4-byte byte count before the
// characters and NUL bytes after them.
#include "platform/com/bstr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "tests/support/child_process.h"

namespace {

// The byte count stored in front of the string, read from memory.
std::uint32_t PrefixOf(BSTR b) {
  // Reads the 4-byte count that Allocate stored just before the characters.
  std::uint32_t n = 0;
  std::memcpy(&n, reinterpret_cast<const char*>(b) - 4, 4);
  return n;
}

// One row of the allocation table: when `null` is set, only the null result is checked and the
// other fields are ignored.
struct AllocCase {
  const char* comment;
  std::function<BSTR()> make;
  bool null;
  UINT bytes;                       // expected SysStringByteLen
  std::vector<unsigned char> data;  // expected leading bytes (empty: not checked)
};

TEST(BstrTest, AllocationTable) {
  const AllocCase cases[] = {
      {"null source gives null", [] { return SysAllocString(nullptr); }, true, 0, {}},
      {"empty source gives an empty BSTR, not null",
       [] { return SysAllocString(u""); },
       false,
       0,
       {}},
      {"plain text", [] { return SysAllocString(u"Ab"); }, false, 4, {'A', 0, 'b', 0}},
      {"text outside Latin-1", [] { return SysAllocString(u"\u010C"); }, false, 2, {0x0C, 0x01}},
      {"Len keeps embedded NULs",
       [] { return SysAllocStringLen(u"a\0b", 3); },
       false,
       6,
       {'a', 0, 0, 0, 'b', 0}},
      {"Len with null source allocates",
       [] { return SysAllocStringLen(nullptr, 5); },
       false,
       10,
       {}},
      {"Len zero", [] { return SysAllocStringLen(u"xyz", 0); }, false, 0, {}},
      {"ByteLen odd length",
       [] { return SysAllocStringByteLen("abc", 3); },
       false,
       3,
       {'a', 'b', 'c'}},
      {"ByteLen one byte", [] { return SysAllocStringByteLen("z", 1); }, false, 1, {'z'}},
      {"ByteLen null source allocates",
       [] { return SysAllocStringByteLen(nullptr, 7); },
       false,
       7,
       {}},
      {"ByteLen zero", [] { return SysAllocStringByteLen("abc", 0); }, false, 0, {}},
      {"huge length refused", [] { return SysAllocStringLen(nullptr, 0xFFFFFFFFu); }, true, 0, {}},
  };
  // Worked case "ByteLen odd length": 3 bytes need 4 + 4 + 2 = 10 bytes of allocation, so the
  // prefix is 3, SysStringLen is 3 / 2 = 1, raw[3] and raw[4] are 0, and b[2] (bytes 4 and 5) is a
  // NUL character.
  for (const AllocCase& c : cases) {
    SCOPED_TRACE(c.comment);
    BSTR b = c.make();
    if (c.null) {
      EXPECT_EQ(b, nullptr);
      continue;
    }
    // ASSERT stops this row here, so nothing below reads through a null pointer.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PrefixOf(b), c.bytes);
    EXPECT_EQ(SysStringByteLen(b), c.bytes);
    EXPECT_EQ(SysStringLen(b), c.bytes / 2);
    const auto* raw = reinterpret_cast<const unsigned char*>(b);
    // Rows with a null source have uninitialised characters, so they list no data to compare.
    if (!c.data.empty()) {
      EXPECT_EQ(std::memcmp(raw, c.data.data(), c.data.size()), 0);
    }
    // Two NUL bytes right after the data, and a whole NUL character where a wide scan stops.
    EXPECT_EQ(raw[c.bytes], 0);
    EXPECT_EQ(raw[c.bytes + 1], 0);
    // (bytes + 1) / 2 is the first character index at or past the end of the data: 4 bytes give
    // b[2], 3 bytes also give b[2].
    EXPECT_EQ(b[(c.bytes + 1) / 2], u'\0');
    SysFreeString(b);
  }
}

TEST(BstrTest, NullAndEmptyDifferButBothHaveLengthZero) {
  BSTR empty = SysAllocString(u"");
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(empty);
  SysFreeString(nullptr);  // a no-op
}

// Each row starts from `initial` (or a null BSTR), makes one reallocation and compares the whole
// resulting string.
TEST(BstrTest, ReAlloc) {
  struct Case {
    const char* comment;
    const char16_t* initial;  // null: start from a null BSTR
    const char16_t* source;
    int len;  // -1: SysReAllocString, else SysReAllocStringLen with len
    std::u16string expected;
  };
  const Case cases[] = {
      {"replace", u"old text", u"new", -1, u"new"},
      {"from null", nullptr, u"abc", -1, u"abc"},
      {"null source gives an empty string", u"old", nullptr, -1, u""},
      {"Len takes a prefix", u"old", u"abcdef", 2, u"ab"},
      {"Len with null source keeps the old prefix", u"keep this", nullptr, 4, u"keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    BSTR b = c.initial ? SysAllocString(c.initial) : nullptr;
    // len -1 selects SysReAllocString; any other value selects SysReAllocStringLen with that
    // count.
    INT ok = c.len < 0 ? SysReAllocString(&b, c.source)
                       : SysReAllocStringLen(&b, c.source, static_cast<UINT>(c.len));
    ASSERT_TRUE(ok);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::u16string(b, SysStringLen(b)), c.expected);
    // The terminator must sit right after the new characters, including the row whose source is
    // null and whose length comes from `len`.
    EXPECT_EQ(b[SysStringLen(b)], u'\0');
    SysFreeString(b);
  }
}

// The source points into the string being replaced; this works only because the new string is
// built before the old one is freed.
TEST(BstrTest, ReAllocFromItsOwnCharacters) {
  BSTR b = SysAllocString(u"0123456789");
  ASSERT_TRUE(SysReAllocString(&b, b + 6));
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"6789");
  // b + 1 of "6789" with a length of 2 gives "78".
  ASSERT_TRUE(SysReAllocStringLen(&b, b + 1, 2));
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"78");
  SysFreeString(b);
  // A null out-pointer is refused with FALSE.
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

// An empty view still makes a non-null BSTR. Copy goes through the byte length, so an odd 3-byte
// string stays 3 bytes. After release the owner is null, and a null copies to null.
TEST(BstrTest, OwnerFreesReleasesAndCopies) {
  platform::Bstr empty{std::u16string_view()};
  EXPECT_FALSE(empty.is_null());
  EXPECT_EQ(empty.length(), 0u);

  platform::Bstr a(u"hello");
  platform::Bstr b = a.copy();
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(b.view(), u"hello");

  platform::Bstr odd = platform::Bstr::adopt(SysAllocStringByteLen("abc", 3));
  platform::Bstr odd_copy = odd.copy();
  EXPECT_EQ(SysStringByteLen(odd_copy.get()), 3u);

  BSTR raw = a.release();
  EXPECT_TRUE(a.is_null());
  EXPECT_EQ(a.copy().get(), nullptr);
  SysFreeString(raw);

  platform::Bstr moved(std::move(b));
  EXPECT_EQ(moved.view(), u"hello");
  *moved.out() = SysAllocString(u"out");
  EXPECT_EQ(moved.view(), u"out");
}

// Python's codec for Windows-1250, the oracle for the ANSI conversions.
std::string PythonCp1250ToUtf8(const std::string& hex) {
  // Runs python3 as a child process; if it fails, the marker text cannot match any UTF-8 result,
  // so the test fails rather than stopping.
  const testing_support::ProcessResult python = testing_support::RunProcess(
      {"python3", "-c",
       "import sys;sys.stdout.buffer.write(bytes.fromhex(sys.argv[1]).decode('cp1250')"
       ".encode('utf-8'))",
       hex});
  if (!python.ok()) return "<python failed>";
  return python.out;
}

TEST(BstrTest, AnsiAndUtf8Conversions) {
  // S-caron, C-caron, c-caron, z-caron, u-ring, a-acute, the euro sign: all in code page 1250.
  const std::string ansi = "\x8A\xC8\xE8\x9E\xF9\xE1\x80";
  // The hex string spells the same seven bytes as `ansi`.
  const std::string utf8 = PythonCp1250ToUtf8("8ac8e89ef9e180");
  platform::Bstr from_ansi = platform::Bstr::from_ansi(ansi);
  // Each of the seven single bytes becomes one UTF-16 unit.
  EXPECT_EQ(from_ansi.length(), 7u);
  EXPECT_EQ(from_ansi.to_utf8(), utf8);
  platform::Bstr from_utf8 = platform::Bstr::from_utf8(utf8);
  EXPECT_EQ(from_utf8.view(), from_ansi.view());
  bool ok = false;
  EXPECT_EQ(from_utf8.to_ansi(&ok), ansi);
  EXPECT_TRUE(ok);

  // A character the code page lacks is reported.
  platform::Bstr cjk(u"\u4E2D");
  cjk.to_ansi(&ok);
  EXPECT_FALSE(ok);
}

TEST(HresultTest, Win32CodesMapToTheirHresults) {
  // All checks are made at compile time; SUCCEED only gives the test a runtime body.
  static_assert(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) == E_ACCESSDENIED);
  static_assert(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE) == E_HANDLE);
  static_assert(HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY) == E_OUTOFMEMORY);
  static_assert(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER) == E_INVALIDARG);
  static_assert(HRESULT_FROM_WIN32(ERROR_SUCCESS) == S_OK);
  static_assert(HRESULT_FROM_WIN32(E_FAIL) == E_FAIL);  // already an HRESULT
  // Per this assert, the moniker code is a success value, so FAILED must not report it.
  static_assert(SUCCEEDED(S_FALSE) && FAILED(E_FAIL) && !FAILED(MK_S_MONIKERALREADYREGISTERED));
  SUCCEED();
}

}  // namespace
