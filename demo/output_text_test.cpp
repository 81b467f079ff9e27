// The result window's text rules: the letter fix against glibc's own code-page tables, the
// HTML-with-charset rule and the browser's line ends, memo lines, the hidden SMS password and
// when an answer counts as verified.
#include "demo/output_text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace tarvelo_demo {
namespace {

// Iconv: `utf8` in `code_page` through glibc's iconv, an oracle independent of our tables.
std::string Iconv(const std::string& utf8, const char* code_page) {
  // iconv_open returns (iconv_t)-1 for a code page that glibc does not know.
  iconv_t cd = iconv_open(code_page, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // Each letter becomes at most one byte in these 8-bit code pages, so four bytes of room per
  // input byte is more than enough.
  std::string in = utf8, out(utf8.size() * 4, '\0');
  char* in_ptr = in.data();
  char* out_ptr = out.data();
  size_t in_left = in.size(), out_left = out.size();
  // iconv returns (size_t)-1 when it fails, for example on a letter that has no byte in the target
  // code page.
  EXPECT_NE(iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left), static_cast<size_t>(-1));
  iconv_close(cd);
  // out_left is the room left unused, so the output is cut back to the bytes actually written.
  out.resize(out.size() - out_left);
  return out;
}

TEST(Latin2ToWin1250Test, EveryCzechLetterGetsItsWindows1250Byte) {
  // Thirty-six letters, small and capital, make up the whole Czech alphabet that the check covers.
  const char* letters[] = {"ě", "š", "č", "ř", "ž", "ý", "á", "í", "é", "ó", "ú", "ů",
                           "ä", "ë", "ö", "ď", "ť", "ň", "Ě", "Š", "Č", "Ř", "Ž", "Ý",
                           "Á", "Í", "É", "Ó", "Ú", "Ů", "Ä", "Ë", "Ö", "Ď", "Ť", "Ň"};
  int changed = 0;
  for (const char* letter : letters) {
    SCOPED_TRACE(letter);
    const std::string latin2 = Iconv(letter, "ISO-8859-2");
    const std::string win1250 = Iconv(letter, "CP1250");
    // Each letter must be a single ISO-8859-2 byte, so Latin2ToWin1250 is tested one byte against
    // one byte.
    ASSERT_EQ(latin2.size(), 1u);
    EXPECT_EQ(Latin2ToWin1250(latin2), win1250);
    // The count must come to exactly six, the size of the table; a seventh differing letter would
    // mean the table misses one.
    changed += latin2 != win1250;
  }
  EXPECT_EQ(changed, 6) << "only š ž ť Š Ž Ť differ";
}

TEST(Latin2ToWin1250Test, OtherBytesAreCopied) {
  // These are the table's six source bytes, in the table's order.
  const std::string six = "\xB9\xBE\xBB\xA9\xAE\xAB";
  std::string all;
  // The 250 byte values that are not in the table are collected here; each must come back
  // unchanged.
  for (int byte = 0; byte < 256; ++byte) {
    if (six.find(static_cast<char>(byte)) == std::string::npos) all += static_cast<char>(byte);
  }
  EXPECT_EQ(Latin2ToWin1250(all), all);
  // The expected bytes follow the same order as the table's pairs.
  EXPECT_EQ(Latin2ToWin1250(six), "\x9A\x9E\x9D\x8A\x8E\x8D");
}

// What the browser is given: HTML that declares its character set unchanged, everything else
// through the letter fix; lines end in CR LF.
TEST(BrowserTextTest, HtmlWithCharsetIsKeptAndTheRestConverted) {
  // The cases cover blank input, the letter fix, each part of the HTML-with-charset rule and every
  // kind of line end.
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"empty stays blank", "", ""},
      {"blank stays blank", " \t\r\n ", ""},
      {"plain text is converted", "\xB9kola", "\x9Akola\r\n"},
      {"HTML with charset is kept",
       "<HTML><META content=\"text/html; charset=iso-8859-2\">\xB9</HTML>",
       "<HTML><META content=\"text/html; charset=iso-8859-2\">\xB9</HTML>\r\n"},
      {"lower-case tag with attributes and charset is kept",
       "<html lang=cs><meta charset=ISO-8859-2>\xBE", "<html lang=cs><meta charset=ISO-8859-2>\xBE\r\n"},
      {"HTML without charset is converted", "<html>\xBB</html>", "<html>\x9D</html>\r\n"},
      {"charset without an HTML tag is converted", "charset=x \xA9", "charset=x \x8A\r\n"},
      {"another tag that starts like HTML is converted", "<HTMLX charset=x>\xAE",
       "<HTMLX charset=x>\x8E\r\n"},
      {"CR, LF and CR LF each end a line", "a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd\r\n"},
      {"a final line end opens no line", "a\n", "a\r\n"},
      {"empty lines are kept", "a\n\nb", "a\r\n\r\nb\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BrowserText(c.in), c.out);
  }
}

// 65001 is the value of CP_UTF8; an undeclared or unknown character set gets 1250.
TEST(BrowserTextTest, CodePageFollowsTheDeclaredCharset) {
  struct Case {
    const char* text;
    unsigned code_page;
  } cases[] = {
      {"<html><meta charset=\"iso-8859-2\">", 28592},
      {"<HTML><META content='text/html; charset=UTF-8'>", 65001},
      {"<html><meta charset=windows-1250>", 1250},
      {"<html><meta charset=koi8-r>", 1250},  // unknown: the ANSI code page
      {"plain text", 1250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BrowserCodePage(c.text), c.code_page);
  }
}

// A final CR LF opens no line, but a lone "\n" still gives one empty line.
TEST(SplitLinesTest, EachLineEndEndsALine) {
  struct Case {
    std::u16string in;
    std::vector<std::u16string> lines;
  } cases[] = {
      {u"", {}},
      {u"one", {u"one"}},
      {u"a\r\nb", {u"a", u"b"}},
      {u"a\rb\nc", {u"a", u"b", u"c"}},
      {u"a\r\n\r\nb\r\n", {u"a", u"", u"b"}},
      {u"\n", {u""}},
  };
  for (const Case& c : cases) {
    // Each UTF-16 unit is narrowed to char for the trace, which reads correctly for these
    // ASCII-only cases.
    SCOPED_TRACE(std::string(c.in.begin(), c.in.end()));
    EXPECT_EQ(SplitLines(c.in), c.lines);
  }
}

// In the fourth case the password attribute belongs to <Soubor>, and the <Sms-request> that
// follows has none, so the text is unchanged.
TEST(MaskSmsPasswordTest, OnlyTheSmsRequestPasswordIsHidden) {
  struct Case {
    const char* what;
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {"password of an SMS request", u"<Sms-request login=\"amFu\" password=\"dGFqbmU=\"/>",
       u"<Sms-request login=\"amFu\" password=\"****\"/>"},
      {"empty password", u"<Sms-request login=\"amFu\" password=\"\"/>",
       u"<Sms-request login=\"amFu\" password=\"****\"/>"},
      {"the SMS code of a filing stays", u"<Sms-auth login=\"amFu\" smskod=\"1234\"/>",
       u"<Sms-auth login=\"amFu\" smskod=\"1234\"/>"},
      {"a password attribute elsewhere stays", u"<Soubor password=\"x\"/><Sms-request login=\"\"/>",
       u"<Soubor password=\"x\"/><Sms-request login=\"\"/>"},
      {"no SMS element", u"<Komunikace/>", u"<Komunikace/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MaskSmsPassword(c.in), c.out);
  }
}

// A warning of another kind still counts as verified; only the two signature messages or a result
// other than S_OK do not.
TEST(AnswerVerifiedTest, OnlyANormalEndWithoutSignatureWarnings) {
  struct Case {
    const char* what;
    HRESULT result;
    std::u16string varovani;
    bool verified;
  } cases[] = {
      {"normal end, no warning", S_OK, u"", true},
      {"normal end, another warning", S_OK, u"Kontrola podpisu odpovědi provedena...", true},
      {"signature failed", S_OK, u"Nepodařilo se ověřit podpis serveru:\r1018 - x", false},
      {"internal failure", S_OK, u"a\r\nNastala interní chyba při ověřování podpisu!\rx", false},
      {"library failure", S_FALSE, u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AnswerVerified(c.result, c.varovani), c.verified);
  }
}

}  // namespace
}  // namespace tarvelo_demo
