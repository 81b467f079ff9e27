// Wide <-> code-page conversion for the three code pages of the requests, against python's
// codecs.
#include "portal/text/Unicode.h"

#include <gtest/gtest.h>

#include "portal/testing/test_oracle.h"

namespace tarvelo {
namespace {

struct Page {
  UINT number;
  const char* codec;  // python's name of the same code page
};
constexpr Page kPages[] = {{852, "cp852"}, {28592, "iso8859_2"}, {1250, "cp1250"}};

// python: the bytes of a UTF-8 text in `codec`, after composing it (NFC); "?" for what the code
// page lacks.
std::string PythonEncode(const std::string& utf8, const char* codec) {
  return tarvelo_test::Python(std::string("import sys, unicodedata\n"
                                          "text = unicodedata.normalize('NFC', sys.stdin.buffer.read().decode('utf-8'))\n"
                                          "sys.stdout.buffer.write(text.encode('") +
                                  codec + "', errors='replace'))\n",
                              utf8);
}

TEST(Unicode, WideToCodePageMatchesPython) {
  struct Case {
    const char* what;
    std::u16string_view text;
  };
  const Case cases[] = {
      {"Czech letters of the login sentence",
       u"Tímto se přihlašuji k Portálu KARNO ČR. Současně předávám podání pro vyúčtování"},
      {"upper-case Czech", u"ŽLUŤOUČKÝ KŮŇ ÚPĚL ĎÁBELSKÉ ÓDY"},
      {"ASCII punctuation", u"<Data Typ=\"POZADAVEK\" Ucel=\"VYU\">\n&'"},
      {"letters no page here has", u"Ж and 中"},
      {"decomposed letters are composed first", u"e\u030C a\u0301 u\u030A"},
  };
  for (const Page& page : kPages) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(page.codec) + ": " + c.what);
      EXPECT_EQ(WideToCodePage(c.text, page.number),
                PythonEncode(tarvelo_test::Utf16ToUtf8(c.text), page.codec));
    }
  }
}

TEST(Unicode, CodePageToWideMatchesPython) {
  // Every byte but 0, in each page; bytes python leaves undefined (five in cp1250) are skipped.
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.codec);
    std::string expected = tarvelo_test::Python(
        std::string("import sys\n"
                    "for b in range(1, 256):\n"
                    "    try:\n"
                    "        print(b, ord(bytes([b]).decode('") +
        page.codec +
        "')))\n"
        "    except UnicodeDecodeError:\n"
        "        pass\n");
    std::string ours;
    std::size_t pos = 0;
    while (pos < expected.size()) {
      std::size_t end = expected.find('\n', pos);
      std::string line = expected.substr(pos, end - pos);
      pos = end + 1;
      int byte = std::stoi(line);
      std::u16string wide = CodePageToWide(std::string(1, static_cast<char>(byte)), page.number);
      ours += std::to_string(byte) + " " + (wide.size() == 1 ? std::to_string(wide[0]) : "?") + "\n";
    }
    EXPECT_EQ(ours, expected);
  }
}

TEST(Unicode, EmptyAndNulHandling) {
  using namespace std::string_view_literals;
  EXPECT_EQ(WideToCodePage(u"", 1250), "");
  EXPECT_EQ(CodePageToWide("", 852), u"");
  // Both conversions stop at the first NUL.
  EXPECT_EQ(WideToCodePage(u"ab\0cd"sv, 28592), "ab");
  EXPECT_EQ(CodePageToWide("ab\0cd"sv, 28592), u"ab");
  EXPECT_EQ(WideToCodePage(u"\0x"sv, 1250), "");
}

TEST(Unicode, RoundTripThroughEachPage) {
  const std::u16string text = u"Příliš žluťoučký kůň úpěl ďábelské ódy";
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.codec);
    EXPECT_EQ(CodePageToWide(WideToCodePage(text, page.number), page.number), text);
  }
}

}  // namespace
}  // namespace tarvelo
