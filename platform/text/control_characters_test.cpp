// Control characters made visible, and every other byte of UTF-8 and Windows-1250 text kept.
#include "platform/text/control_characters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::text::EscapeControlCharacters;

TEST(EscapeControlCharacters, ControlsBecomeVisibleAndNothingElseChanges) {
  const struct Row {
    const char* why;
    std::string text;
    std::string expected;
  } rows[] = {
      // A line end that would start a line of its own.
      {"CR LF", "a\r\nVardec error: 0", "a\\x0D\\x0AVardec error: 0"},
      // A terminal's escape sequence, a TAB, a NUL and DEL.
      {"ESC, TAB, NUL and DEL", std::string("\x1b[2J\t\0\x7f", 7), "\\x1B[2J\\x09\\x00\\x7F"},
      // Windows-1250 letters sit in 0x80-0xFF (š is 0x9A, ž 0x9E): kept.
      {"Windows-1250 letters", "\x9a\x9e\xe8", "\x9a\x9e\xe8"},
      // UTF-8 sequences never hold a byte below 0x80: kept.
      {"UTF-8 letters", "\xc5\xbe\xd0\xb6", "\xc5\xbe\xd0\xb6"},
      // A backslash is kept, so Windows paths read as they are.
      {"a path", "C:\\dir\\x.txt", "C:\\dir\\x.txt"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(EscapeControlCharacters(row.text), row.expected);
  }
}

}  // namespace
