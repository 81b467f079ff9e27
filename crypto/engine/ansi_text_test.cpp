// ToAnsiText: the ANSI bytes of a text; a character the code page lacks is replaced, not failed.
#include "crypto/engine/ansi_text.h"

#include <gtest/gtest.h>

namespace {

TEST(AnsiTextTest, ConvertsWithTheCodePagesDefaultCharacter) {
  struct Case {
    std::u16string text;
    std::string ansi;
  } cases[] = {
      {u"", ""},                                       // nothing to convert
      {u"abc", "abc"},
      {u"Příliš žluťoučký", "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD"},  // Windows-1250
      {u"a\u65E5b", "a?b"},                            // not in the code page: its default
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ansi));
    std::string out = "stale";
    EXPECT_EQ(vardec::ToAnsiText(c.text, &out), 0);
    EXPECT_EQ(out, c.ansi);
  }
}

}  // namespace
