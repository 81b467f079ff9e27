// The module's own code-page tables against Python's codecs for all 256 bytes, and the reverse
// conversion.
#include "crypto/engine/own_code_pages.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

// PythonTable: the code point of every byte in Python's codec `codec`; the bytes the codec
// leaves undefined are reported as -1.
std::vector<int> PythonTable(const std::string& codec) {
  const testing_support::ProcessResult printed = testing_support::RunProcess(
      {"python3", "-c",
       "import sys\nfor b in range(256):\n"
       "  try: print(ord(bytes([b]).decode(sys.argv[1])))\n"
       "  except UnicodeDecodeError: print(-1)",
       codec});
  std::vector<int> out;
  std::istringstream lines(printed.out);
  int value = 0;
  while (lines >> value) out.push_back(value);
  return out;
}

struct TableCase {
  int table;
  const char* codec;
};
constexpr TableCase kTables[] = {
    {0, "cp1250"},      // Windows-1250, its five undefined bytes as themselves
    {1, "iso8859_2"},   // ISO-8859-2
    {2, "cp852"},       // CP852
};

TEST(OwnCodePages, EveryByteMatchesThePublishedMapping) {
  for (const auto& t : kTables) {
    SCOPED_TRACE(t.codec);
    std::vector<int> oracle = PythonTable(t.codec);
    ASSERT_EQ(oracle.size(), 256u);
    if (t.table == 0) {
      for (int b : {0x81, 0x83, 0x88, 0x90, 0x98}) {
        EXPECT_EQ(oracle[b], -1) << b;  // undefined in the standard mapping
        oracle[b] = b;
      }
    }
    BYTE bytes[256];
    for (int b = 0; b < 256; ++b) bytes[b] = static_cast<BYTE>(b);
    WCHAR text[256];
    DWORD length = 256;
    ASSERT_TRUE(BytesToUnicode(t.table, bytes, 256, text, &length));
    ASSERT_EQ(length, 256u);
    std::set<int> seen;
    for (int b = 0; b < 256; ++b) {
      EXPECT_EQ(static_cast<int>(text[b]), oracle[b]) << "byte " << b;
      seen.insert(text[b]);
    }
    EXPECT_EQ(seen.size(), 256u) << "a code point occurs twice";

    // Back again: every code point of the table gives its byte.
    BYTE back[256];
    DWORD back_length = 256;
    ASSERT_TRUE(UnicodeToBytes(t.table, text, 512, back, &back_length));
    ASSERT_EQ(back_length, 256u);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(back[b], b) << "byte " << b;
  }
}

TEST(OwnCodePages, CharactersOutsideTheTableBecomeZero) {
  struct Case {
    int table;
    char16_t ch;
    BYTE want;
  };
  const Case kCases[] = {
      {0, u'\u20AC', 0x80},  // euro sign is in Windows-1250
      {0, u'\u0100', 0x00},  // A with macron is not
      {1, u'\u20AC', 0x00},  // ISO-8859-2 has no euro sign
      {2, u'\u0161', 0xE7},  // s with caron in CP852
      {2, u'\u00E9', 0x82},  // e with acute in CP852
      {0, u'\u4E00', 0x00},  // far outside
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.table << " U+" << std::hex << int(c.ch));
    BYTE out = 0xFF;
    DWORD length = 1;
    ASSERT_TRUE(UnicodeToBytes(c.table, &c.ch, 2, &out, &length));
    EXPECT_EQ(out, c.want);
  }
}

TEST(OwnCodePages, LengthsAndBadTables) {
  DWORD length = 0;
  EXPECT_TRUE(BytesToUnicode(0, nullptr, 17, nullptr, &length));
  EXPECT_EQ(length, 17u);
  EXPECT_TRUE(UnicodeToBytes(2, nullptr, 9, nullptr, &length));
  EXPECT_EQ(length, 4u);  // half the byte length
  const BYTE b = 'A';
  WCHAR w = 0;
  length = 1;
  EXPECT_FALSE(BytesToUnicode(3, &b, 1, &w, &length));
  EXPECT_FALSE(UnicodeToBytes(3, &w, 2, nullptr, &length));
  EXPECT_FALSE(BytesToUnicode(-1, &b, 1, &w, &length));
  length = 0;  // too small a buffer
  EXPECT_FALSE(BytesToUnicode(0, &b, 1, &w, &length));
}

}  // namespace
