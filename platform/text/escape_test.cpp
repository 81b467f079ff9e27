// Control characters of outside texts become visible escapes that read one way back.
#include "platform/text/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EscapeControls, EveryControlBecomesAVisibleEscape) {
  const struct {
    const char* what;
    std::string in;
    std::string out;
  } kCases[] = {
      // Ordinary names, Czech letters and the characters of a name string, as they are.
      {"plain text", "CN=Jan Novák, O=\"Firma, s.r.o.\"", "CN=Jan Novák, O=\"Firma, s.r.o.\""},
      // A line end would start a listing line of the text's own.
      {"a forged line", "Evil\n[MY] 00ff", "Evil\\n[MY] 00ff"},
      {"CR, TAB", "a\rb\tc", "a\\rb\\tc"},
      // ESC and the other C0 controls, DEL and NUL as two hex digits.
      {"an escape sequence", "x\x1b[2Jy", "x\\x1b[2Jy"},
      {"NUL, BEL, DEL", std::string("a\0b\x07\x7f", 5), "a\\x00b\\x07\\x7f"},
      // The backslash itself, so "\\n" in a name never reads as a line end.
      {"a literal backslash n", "a\\nb", "a\\\\nb"},
      // C1 controls in UTF-8 (U+009B is CSI); U+00A0 and later stay.
      {"C1 CSI and NEL", "a\xc2\x9b" "1m\xc2\x85z", "a\\u009b1m\\u0085z"},
      {"no-break space and a Cyrillic letter", "a\xc2\xa0\xd0\xb6", "a\xc2\xa0\xd0\xb6"},
      // A lead byte at the end or malformed UTF-8 is left alone.
      {"a lone C2 at the end", "a\xc2", "a\xc2"},
      {"empty", "", ""},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(platform::text::EscapeControls(row.in), row.out);
  }
}

TEST(EscapeControls, NoByteBelowSpaceOrDelSurvives) {
  std::string every;
  for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));
  const std::string escaped = platform::text::EscapeControls(every);
  for (char c : escaped) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u >= 0x20 && u != 0x7f) << static_cast<int>(u);
  }
}

TEST(EscapeControlBytes, ControlsBecomeVisibleAndNothingElseChanges) {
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
    EXPECT_EQ(platform::text::EscapeControlBytes(row.text), row.expected);
  }
}

TEST(EscapeUtf8ControlBytes, C0AndC1ControlsBecomeVisibleAndNothingElseChanges) {
  const struct Row {
    const char* why;
    std::string text;
    std::string expected;
  } rows[] = {
      // The C0 controls and DEL as EscapeControlBytes writes them.
      {"CR LF, ESC, NUL, DEL", std::string("a\r\n\x1b[\0\x7f", 7), "a\\x0D\\x0A\\x1B[\\x00\\x7F"},
      // CSI (U+009B), NEL (U+0085) and both ends of the C1 range.
      {"C1 controls", "\xc2\x9b" "2J\xc2\x85\xc2\x80\xc2\x9f", "\\u009B2J\\u0085\\u0080\\u009F"},
      // U+00A0 and U+00FF follow the range; a Czech and a Cyrillic letter.
      {"letters past the range", "\xc2\xa0\xc3\xbf\xc5\xbe\xd0\xb6",
       "\xc2\xa0\xc3\xbf\xc5\xbe\xd0\xb6"},
      // A backslash is kept, as EscapeControlBytes keeps it.
      {"a path", "C:\\dir\\x.txt", "C:\\dir\\x.txt"},
      // A lead byte at the end, or before a control, is left alone and the control escaped.
      {"a lone C2 at the end", "a\xc2", "a\xc2"},
      {"C2 before LF", "\xc2\n", "\xc2\\x0A"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(platform::text::EscapeUtf8ControlBytes(row.text), row.expected);
  }
}

}  // namespace
