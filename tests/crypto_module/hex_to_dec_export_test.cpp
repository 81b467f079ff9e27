// HexToDecW as a caller meets it: the text passes through the ANSI code page as the ANSI call
// converts it, so characters Windows-1250 lacks become its default character and are dropped
// with every other character that is no hex digit.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/bstr.h"
#include "tests/crypto_module/module_exports_test_fixture.h"

namespace {

class HexToDecExport : public crypto_module_testing::ModuleExportsTest {};

TEST_F(HexToDecExport, CharactersTheAnsiCodePageLacksAreDroppedLikeOtherNonDigits) {
  struct Row {
    const char* why;
    std::u16string hex;
    const char16_t* decimal;
  } rows[] = {
      // The CJK character has no Windows-1250 form: its default character is no digit.
      {"an unmappable character between digits", u"F\u4e2dF", u"255"},
      {"only an unmappable character: no digits, zero", u"\u4e2d", u"0"},
      // A character outside the BMP (a surrogate pair) and a lone surrogate likewise.
      {"a surrogate pair between digits", u"F\U0001F600F", u"255"},
      {"a lone surrogate between digits", std::u16string(u"F\xD800" u"F"), u"255"},
      // "Ä" is in Windows-1250 and is dropped as any other letter that is no digit.
      {"a mappable non-digit", u"\u00c4FF", u"255"},
      // Ordinary input is unchanged.
      {"plain hex", u"FF", u"255"},
      {"a 0x prefix, odd digits", u"0x1F", u"31"},
      {"blanks and colons between pairs", u"01 a2:FF", u"107263"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    platform::Bstr hex(row.hex);
    platform::Bstr decimal;
    EXPECT_EQ(Fn<LONG(BSTR, BSTR*)>("HexToDecW")(hex.get(), decimal.out()), 0);
    ASSERT_FALSE(decimal.is_null());
    EXPECT_EQ(std::u16string(decimal.get(), SysStringLen(decimal.get())), row.decimal);
    EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), 0);
  }
}

TEST_F(HexToDecExport, AnEmptyTextIs30AndHandsOutNothing) {
  platform::Bstr empty(u"");
  platform::Bstr decimal;
  EXPECT_EQ(Fn<LONG(BSTR, BSTR*)>("HexToDecW")(empty.get(), decimal.out()), 30);
  EXPECT_TRUE(decimal.is_null());
  EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), 30);
}

}  // namespace
