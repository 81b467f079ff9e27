// The answer's normalisation, its envelope and signed span, the signature text, and the text
// the crypto module gets for the span.
#include "portal/answer/answer_envelope.h"

#include <gtest/gtest.h>

#include "platform/text/code_page.h"

namespace tarvelo {
namespace {

TEST(AnswerEnvelope, NormalizeRemovesTabsCrBeforeLfAndTheByteOrderMark) {
  struct Case {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"a\tb\t", "ab"},             // TABs anywhere
      {"a\r\nb\r\n", "a\nb\n"},     // CR LF becomes LF
      {"a\r\t\nb", "a\nb"},         // TABs go first, so CR TAB LF is a CR LF
      {"a\rb\r", "a\rb\r"},         // a lone CR stays
      {"\r\r\n", "\r\n"},           // one pass: CR CR LF leaves CR LF
      {"\n\r", "\n\r"},             // LF CR is no line end
      {"\xEF\xBB\xBF<a/>", "<a/>"},   // the byte-order mark that opens the answer goes
      {"\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF"},  // only one, the opening one
      {"<a>\xEF\xBB\xBF</a>", "<a>\xEF\xBB\xBF</a>"},  // inside, it is text: kept
      {"\t\xEF\xBB\xBF<a/>", "\xEF\xBB\xBF<a/>"},  // after a TAB it opens nothing
      {"\xEF\xBB<a/>", "\xEF\xBB<a/>"},  // a part of one is kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(NormalizeAnswerBytes(c.in), c.out);
  }
}

TEST(AnswerEnvelope, SpanRunsFromDataToItsEndTag) {
  struct Case {
    const char* what;
    std::string_view answer;
    bool found;
    std::string_view span;
  } cases[] = {
      {"usual", "<K><Data a=\"1\">x</Data><Podpis>s</Podpis></K>", true, "<Data a=\"1\">x</Data>"},
      {"lower case", "<k><data a=\"1\">x</data><podpis>s</podpis></k>", true,
       "<data a=\"1\">x</data>"},
      {"the first end tag", "<Data a><b>1</DATA></Data><PODPIS></Podpis>", true,
       "<Data a><b>1</DATA>"},
      {"end before start: empty", "</Data><Data x><Podpis></Podpis>", true, ""},
      {"<Data> without a blank", "<Data>x</Data><Podpis>s</Podpis>", false, ""},
      {"no </Data>", "<Data a>x<Podpis>s</Podpis>", false, ""},
      {"no <Podpis>", "<Data a>x</Data></Podpis>", false, ""},
      {"no </Podpis>", "<Data a>x</Data><Podpis>", false, ""},
      {"letters beyond a to z do not fold", "<Data a>x</Data><Podpis>s</Podpis\xA9", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<AnswerSpan> span = FindEnvelope(c.answer);
    ASSERT_EQ(span.has_value(), c.found);
    if (span) {
      EXPECT_EQ(c.answer.substr(span->begin, span->end - span->begin), c.span);
    }
  }
}

// Data tags are counted wherever they stand and in any case; names that merely begin with
// "Data" are other elements.
TEST(AnswerEnvelope, DataTagsAreCountedWhereverTheyStand) {
  struct Case {
    const char* what;
    std::string_view answer;
    std::size_t starts;
    std::size_t ends;
  } cases[] = {
      {"one element", "<K><Data a=\"1\">x</Data><Podpis>s</Podpis></K>", 1, 1},
      {"empty-element tag, blanks before the end", "<K><Data/><Data\n>x</Data\r\n></K>", 2, 1},
      {"in any case", "<K><data a><DATA>x</DaTa></dATA></K>", 2, 2},
      {"in a comment", "<K><!-- <Data a=\"1\">x</Data> --><Data b>y</Data></K>", 2, 2},
      {"in a CDATA section", "<K><P><![CDATA[<Data a>]]></P><Data b>y</Data></K>", 2, 1},
      {"in a processing instruction", "<K><?p </Data>?><Data b>y</Data></K>", 1, 2},
      {"in the DTD", "<!DOCTYPE K [<!ENTITY e \"<Data a>x</Data>\">]><K/>", 1, 1},
      {"other names", "<K><DataX/><Data-1/><Data:x/><Datum/></DataX></Data_></K>", 0, 0},
      {"at the very end", "<Data", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DataMarkup markup = CountDataMarkup(c.answer);
    EXPECT_EQ(markup.starts, c.starts);
    EXPECT_EQ(markup.ends, c.ends);
  }
}

TEST(AnswerEnvelope, SignatureTextHasCrLfLines) {
  EXPECT_EQ(SignatureText(u"\n -----BEGIN PKCS7-----\r\nAB\nCD\r\r\n-----END PKCS7-----\n \n"),
            u"-----BEGIN PKCS7-----\r\nAB\r\nCD\r\n-----END PKCS7-----");
  EXPECT_EQ(SignatureText(u" \r\n "), u"");
}

// The text handed over encodes back, in the module's code page, to the very bytes signed.
TEST(AnswerEnvelope, SignedTextEncodesBackToTheSignedBytes) {
  std::string bytes;
  for (int b = 0x20; b < 0x100; ++b) bytes.push_back(static_cast<char>(b));
  struct Case {
    INT number;
    UINT code_page;
  } cases[] = {{6, 1250}, {7, 28592}, {8, 852}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // The letters of 1250 that the others place elsewhere are kept from the ANSI widening.
    const std::u16string text = SignedTextForModule(bytes, c.number);
    ASSERT_EQ(text.size(), bytes.size());
    bool ok = false;
    EXPECT_EQ(platform::text::FromUtf16(text, c.code_page, &ok), bytes);
    EXPECT_TRUE(ok);
    if (c.code_page != 1250) {
      EXPECT_NE(text, platform::text::ToUtf16(bytes, 1250));
    }
  }
}

}  // namespace
}  // namespace tarvelo
