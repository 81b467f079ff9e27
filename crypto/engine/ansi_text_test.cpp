// ToAnsiText: the ANSI bytes of a text; a character the code page lacks is replaced, not failed.
// ToAnsiFileName: a name is refused instead of turned into another file's name.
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

TEST(AnsiTextTest, AFileNameIsRefusedRatherThanChanged) {
  const struct Case {
    const char* why;
    std::u16string name;
    LONG result;
    std::string ansi;
  } cases[] = {
      // Windows-1250 letters and both separators are kept.
      {"Czech letters", u"C:\\sm\u011bs/\u017elu\u0165ou\u010dk\u00fd.txt|b", 0,
       "C:\\sm\xECs/\x9Elu\x9Dou\xE8k\xFD.txt|b"},
      // A letter the code page lacks would be "?", another legal name.
      {"a Cyrillic letter", u"\u0436.txt", 1, ""},
      // A surrogate pair likewise; a lone surrogate too.
      {"a character outside the BMP", u"\U0001F512.txt", 1, ""},
      {"a lone surrogate", u"a\xD800.txt", 1, ""},
      // A NUL before more text would cut the name there.
      {"a NUL inside", std::u16string(u"a\0b.txt", 7), 1, ""},
      {"a NUL between two names", std::u16string(u"a|\0|b", 5), 1, ""},
      // NULs that end the text are its terminator.
      {"NULs at the end", std::u16string(u"a.txt\0\0", 7), 0, "a.txt"},
      {"only a NUL", std::u16string(1, u'\0'), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string out = "stale";
    EXPECT_EQ(vardec::ToAnsiFileName(c.name, &out), c.result);
    EXPECT_EQ(out, c.ansi);
  }
}

}  // namespace
