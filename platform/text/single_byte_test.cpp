// Every byte of the four single-byte pages, and every BMP character back, against glibc iconv.
#include "platform/text/single_byte_tables.h"

#include <set>

#include <gtest/gtest.h>

#include "platform/text/code_page.h"
#include "platform/text/testing/text_oracle.h"

namespace {

struct PageCase {
  UINT code_page;
  const char* iconv_name;
  std::set<int> undefined;  // bytes the published mapping leaves out
};

const PageCase kPages[] = {
    // Windows gives the five holes of 1250 the C1 controls of the same value.
    {1250, "CP1250", {0x81, 0x83, 0x88, 0x90, 0x98}},
    {852, "IBM852", {}},
    {28592, "ISO-8859-2", {}},
    {10029, "MAC-CENTRALEUROPE", {}},
};

TEST(SingleBytePages, EveryByteMatchesIconv) {
  for (const PageCase& page : kPages) {
    SCOPED_TRACE(page.code_page);
    const auto* table = platform::text::SingleByteTable(page.code_page);
    ASSERT_NE(table, nullptr);
    std::set<int> undefined;
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE(b);
      const char byte = static_cast<char>(b);
      WCHAR wide = 0;
      ASSERT_EQ(MultiByteToWideChar(page.code_page, MB_ERR_INVALID_CHARS, &byte, 1, &wide, 1), 1);
      EXPECT_EQ(wide, (*table)[b]);
      const auto oracle = text_oracle::IconvToUtf16(page.iconv_name, std::string_view(&byte, 1));
      if (oracle) {
        ASSERT_EQ(oracle->size(), 1u);
        EXPECT_EQ(wide, (*oracle)[0]);
      } else {
        undefined.insert(b);
        EXPECT_EQ(wide, static_cast<WCHAR>(b));
      }
    }
    EXPECT_EQ(undefined, page.undefined);
  }
}

TEST(SingleBytePages, EveryBmpCharacterMatchesIconv) {
  for (const PageCase& page : kPages) {
    SCOPED_TRACE(page.code_page);
    int mapped = 0;
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      const char16_t ch = static_cast<char16_t>(cp);
      char byte = 0;
      BOOL used = 7;
      ASSERT_EQ(WideCharToMultiByte(page.code_page, 0, &ch, 1, &byte, 1, nullptr, &used), 1);
      const int lookup = platform::text::SingleByteFromUnicode(page.code_page, ch);
      auto oracle = text_oracle::IconvFromUtf16(page.iconv_name, std::u16string_view(&ch, 1));
      if (!oracle && cp < 0x100 && page.undefined.count(static_cast<int>(cp))) {
        oracle = std::string(1, static_cast<char>(cp));  // the C1 controls filling the holes
      }
      if (oracle) {
        SCOPED_TRACE(static_cast<unsigned>(cp));
        ASSERT_EQ(oracle->size(), 1u);
        EXPECT_EQ(byte, (*oracle)[0]);
        EXPECT_EQ(used, FALSE);
        EXPECT_EQ(lookup, static_cast<unsigned char>((*oracle)[0]));
        ++mapped;
      } else if (lookup != -1 || used != TRUE || byte != '?') {
        ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp)
                      << " is not in the page but gave " << lookup;
      }
    }
    EXPECT_EQ(mapped, 256);  // each byte has exactly one character
  }
}

TEST(SingleBytePages, UnknownPagesHaveNoTable) {
  for (UINT code_page : {0u + CP_UTF8, 0u + CP_UTF7, 1252u, 437u, 3u}) {
    SCOPED_TRACE(code_page);
    EXPECT_EQ(platform::text::SingleByteTable(code_page), nullptr);
    EXPECT_EQ(platform::text::SingleByteFromUnicode(code_page, u'a'), -1);
  }
  EXPECT_EQ(platform::text::SingleByteTable(CP_ACP), platform::text::SingleByteTable(1250));
  EXPECT_EQ(platform::text::SingleByteTable(CP_OEMCP), platform::text::SingleByteTable(852));
  EXPECT_EQ(platform::text::SingleByteTable(CP_MACCP), platform::text::SingleByteTable(10029));
}

// The tables are constant data: a static initialiser in this file can use them, whatever the
// order in which the program's static objects are built.
const char16_t kAtStartUp = (*platform::text::SingleByteTable(1250))[0x8A];

TEST(SingleBytePages, UsableDuringStaticStartUp) { EXPECT_EQ(kAtStartUp, u'\u0160'); }

}  // namespace
