// The answer document on libxml2: hardened against entities and DTDs, whitespace-only text
// dropped, text and attribute reading, serialisation, and the output forms.
#include "portal/answer/answer_xml.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/text/code_page.h"
#include "portal/answer/answer_output.h"
#include "portal/answer/crowded_tag.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_folder.h"

namespace tarvelo {
namespace {

// Records a non-fatal failure when the element is missing but still returns null, so the remaining
// checks of a test go on running.
const xmlNode* Child(const AnswerDocument& document, std::u16string_view name) {
  const xmlNode* child = ChildElement(document.Root(), name);
  EXPECT_NE(child, nullptr) << "no child element";
  return child;
}

TEST(AnswerXml, ParseErrorsThrowWithTheParsersMessage) {
  // The texts are, in order: an unclosed element, a mismatched end tag, empty input, two root
  // elements, and a reference to an undeclared entity. Each one makes the parser report an error
  // or a document that is not well-formed.
  for (std::u16string_view text : {u"<a>", u"<a></b>", u"", u"<a/><b/>", u"<a>&nic;</a>"}) {
    // Narrowing each char16_t to char is exact here because every text is ASCII.
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    EXPECT_THROW(AnswerDocument{text}, AnswerXmlError);
  }
  try {
    // The mismatched `</a>` stands after the newline, so ParserMessage appends the parser's line
    // number 2 to its message.
    AnswerDocument document(u"<a>\n<b></a>");
    FAIL() << "parsed";
  } catch (const AnswerXmlError& error) {
    EXPECT_NE(std::string(error.what()).find("(řádek 2)"), std::string::npos) << error.what();
  }
}

// The declared encoding is not applied: the text is read as the characters it holds.
TEST(AnswerXml, DeclaredEncodingIsIgnored) {
  // The declaration names ISO-8859-2, but the constructor hands the parser UTF-8 with IGNORE_ENC.
  // The two letters therefore come back unchanged instead of being reinterpreted in that code
  // page.
  AnswerDocument document(u"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>\u0161\u0165</a>");
  EXPECT_EQ(NodeText(document.Root()), u"\u0161\u0165");
}

TEST(AnswerXml, EntitiesAreNotExpandedAndNothingExternalIsLoaded) {
  // The DTD file and the entity file both exist, so a loaded DTD would add `dodano` and an
  // expanded `ext` would add the text ZE SOUBORU.
  const testing_support::ScratchFolder folder("answer-xml-");
  ASSERT_TRUE(testing_support::WriteFileBytes(folder / "ext.txt", "ZE SOUBORU"));
  ASSERT_TRUE(
      testing_support::WriteFileBytes(folder / "dtd.dtd", "<!ATTLIST a dodano CDATA \"Z DTD\">"));
  const std::string base = "file://" + folder.path().string();
  const std::string text = "<!DOCTYPE a SYSTEM \"" + base + "/dtd.dtd\" [\n"
                           "<!ENTITY int \"ROZBALENO\">\n"
                           "<!ENTITY ext SYSTEM \"" + base + "/ext.txt\">\n"
                           "<!ATTLIST a vychozi CDATA \"Z DEKLARACE\">\n]>"
                           "<a b=\"&int;\"><c>&int;</c><d>&ext;</d><e>&amp;&#x161;</e></a>";
  // The text is ASCII, so widening each byte gives the same characters.
  AnswerDocument document(std::u16string(text.begin(), text.end()));
  std::u16string value;
  // The value of `b` is a single entity-reference node rather than text, so Attribute throws
  // instead of returning the entity's text.
  EXPECT_THROW(Attribute(document.Root(), u"b", &value), AnswerXmlError) << "a reference is read";
  // `vychozi` is declared with a default in the internal subset, but no default is applied to the
  // element.
  EXPECT_FALSE(Attribute(document.Root(), u"vychozi", &value)) << "no defaults from the DTD";
  // `dodano` is declared only in the external DTD, which is never read.
  EXPECT_FALSE(Attribute(document.Root(), u"dodano", &value)) << "the external DTD not loaded";
  // The `c` element's only child is the reference node to `int`, so NodeText finds no text node.
  EXPECT_THROW(NodeText(Child(document, u"c")), AnswerXmlError) << "a reference stays a node";
  EXPECT_THROW(NodeText(Child(document, u"d")), AnswerXmlError);
  // Serialisation writes the unexpanded reference back exactly as it was written.
  EXPECT_EQ(SerializeElement(Child(document, u"d")), u"<d>&ext;</d>");
  // `&amp;` and `&#x161;` are resolved by the parser itself, leaving `e` with one text node that
  // holds the two characters.
  EXPECT_EQ(NodeText(Child(document, u"e")), u"&\u0161") << "character references are read";
}

TEST(AnswerXml, WhitespaceOnlyTextIsDropped) {
  // The newlines and tab between tags are blank text nodes; ` x ` holds a letter and is kept as it
  // stands.
  AnswerDocument document(
      u"<K>\n <Data a=\"1\">\n\t<V> x </V>\n</Data>\n<P xml:space=\"preserve\"> </P><Q>  </Q></K>");
  const xmlNode* data = Child(document, u"Data");
  ASSERT_NE(FirstChild(data), nullptr);
  EXPECT_EQ(NodeName(FirstChild(data)), u"V");
  EXPECT_EQ(NodeText(FirstChild(data)), u" x ") << "text with more than blanks stays whole";
  // The serialised Data shows that no blank nodes are left inside it.
  EXPECT_EQ(SerializeElement(data), u"<Data a=\"1\"><V> x </V></Data>");
  // The single space inside P survives because of xml:space="preserve". Q's two spaces are
  // dropped, which leaves Q empty, and NodeText gives empty text for an element with no child.
  EXPECT_EQ(NodeText(Child(document, u"P")), u" ") << "kept where asked to";
  EXPECT_EQ(NodeText(Child(document, u"Q")), u"");
}

TEST(AnswerXml, ElementsAreFoundByTheirExactName) {
  // `data` and `DATA` differ in case, and `x:Data` differs by its prefix, since NodeName includes
  // the prefix. Only the last element matches, and it is identified by n="2".
  AnswerDocument document(u"<K><data/><DATA/><x:Data xmlns:x=\"u\"/><Data n=\"2\"/></K>");
  const xmlNode* data = ChildElement(document.Root(), u"Data");
  ASSERT_NE(data, nullptr);
  std::u16string n;
  EXPECT_TRUE(Attribute(data, u"n", &n));
  EXPECT_EQ(n, u"2");
  EXPECT_EQ(ChildElement(document.Root(), u"Podpis"), nullptr);
}

// An attribute's value is read as the text it stands for: references to characters and the
// predefined entities are read; a value with a reference to the document's own entity cannot
// be, as a text with one cannot.
TEST(AnswerXml, AttributeValuesAreReadWithTheirReferences) {
  struct Case {
    const char* what;
    std::u16string written;
    std::u16string value;
  } cases[] = {
      {"plain", u"a b", u"a b"},
      {"predefined entities", u"a&amp;b &lt;&gt;&quot;&apos;", u"a&b <>\"'"},
      {"character references", u"&#38;&#x26;&#x161;&#353;", u"&&\u0161\u0161"},
      {"a reference standing for a reference", u"&#38;amp;", u"&amp;"},
      {"letters beyond ASCII", u"\u0161\u010D", u"\u0161\u010D"},
      {"empty", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The entity is declared so that the second loop's documents and these share one form; this
    // loop's values never reference it.
    AnswerDocument document(u"<!DOCTYPE a [<!ENTITY int \"ROZBALENO\">]><a v=\"" + c.written +
                            u"\"/>");
    // The value is filled in beforehand, so the empty case proves that Attribute really wrote an
    // empty string.
    std::u16string value = u"unchanged";
    ASSERT_TRUE(Attribute(document.Root(), u"v", &value));
    EXPECT_EQ(value, c.value);
  }
  // Each value references the declared entity: after text, on its own, or after a character
  // reference. Both Attribute and NodeText must throw in every position.
  for (std::u16string_view written : {u"x&int;y&amp;", u"&int;", u"&#38;&int;"}) {
    SCOPED_TRACE(std::string(written.begin(), written.end()));
    AnswerDocument document(u"<!DOCTYPE a [<!ENTITY int \"ROZBALENO\">]><a v=\"" +
                            std::u16string(written) + u"\"><t>" + std::u16string(written) +
                            u"</t></a>");
    std::u16string value;
    EXPECT_THROW(Attribute(document.Root(), u"v", &value), AnswerXmlError);
    EXPECT_THROW(NodeText(Child(document, u"t")), AnswerXmlError);
  }
}

// Nothing of an entity's text is read: entities that would grow a billionfold, and parameter
// entities that would declare attribute defaults, leave their references as they stand.
TEST(AnswerXml, EntityTextsAreNeverRead) {
  // l0 has 30 characters, and each of l1 to l9 holds ten references to the level below. Expanding
  // l9 would therefore give 30 × 10^9 characters.
  std::u16string dtd = u"<!ENTITY l0 \"lollollollollollollollollollol\">";
  for (int level = 1; level <= 9; ++level) {
    // Builds the name l1 to l9 from the digit of the level.
    const std::u16string name = std::u16string(u"l").append(1, static_cast<char16_t>(u'0' + level));
    const std::u16string inner =
        std::u16string(u"&l").append(1, static_cast<char16_t>(u'0' + level - 1)).append(u";");
    std::u16string text;
    for (int i = 0; i < 10; ++i) text += inner;
    dtd += u"<!ENTITY " + name + u" \"" + text + u"\">";
  }
  // The parameter entity's text would declare xmlns, xmlns:p and b defaults for `a`.
  // DeclareWithoutText stores it with empty text, so the reference `%d;` declares nothing.
  dtd += u"<!ENTITY % d \"<!ATTLIST a xmlns CDATA 'urn:z' xmlns:p CDATA 'urn:p' b CDATA 'c'>\"> %d;";
  AnswerDocument document(u"<!DOCTYPE a [" + dtd + u"]><a v=\"&l9;\"><t>&l9;</t></a>");
  std::u16string value;
  EXPECT_THROW(Attribute(document.Root(), u"v", &value), AnswerXmlError);
  EXPECT_THROW(NodeText(Child(document, u"t")), AnswerXmlError);
  // The root serialises with only `v`: no namespace or `b` attribute came from the parameter
  // entity, and both references are left unexpanded.
  EXPECT_EQ(SerializeElement(document.Root()), u"<a v=\"&l9;\"><t>&l9;</t></a>");
}

// Every answer the download bound lets through reads: a text node and an attribute value past
// the parser's usual limit of 10,000,000 bytes, and elements nested far past its usual depth,
// their whitespace dropped as anywhere else.
TEST(AnswerXml, LargeAndDeepDocumentsRead) {
  // The text is ASCII, so its UTF-8 form also has 12,000,000 bytes, past the limit named above.
  const std::u16string big(12'000'000, u'Q');
  // The same oversized text is used both as an attribute value and as a text node.
  AnswerDocument large(u"<K><Data a=\"" + big + u"\"><V>" + big + u"</V></Data></K>");
  std::u16string value;
  ASSERT_TRUE(Attribute(Child(large, u"Data"), u"a", &value));
  EXPECT_EQ(value.size(), big.size());
  EXPECT_EQ(NodeText(FirstChild(Child(large, u"Data"))).size(), big.size());

  // Each nested level opens an element followed by a blank. The element at index kDepth/2 sets
  // xml:space="preserve", so the blanks in it and in every element below it are kept, which is
  // kDepth/2 of them.
  constexpr int kDepth = 200'000;
  std::u16string deep = u"<K>";
  // The blank stands inside each element, right after its start tag.
  for (int i = 0; i < kDepth; ++i) deep += i == kDepth / 2 ? u"<e xml:space=\"preserve\"> " : u"<e> ";
  for (int i = 0; i < kDepth; ++i) deep += u"</e>";
  deep += u"</K>";
  AnswerDocument nested(deep);
  int blanks_before = 0;
  int blanks_after = 0;
  int depth = 0;
  // Walks down the chain of first children. When a first child is not an `e`, it is a kept blank,
  // which is counted and stepped over to reach the next `e`. The walk ends after the innermost
  // `e`, whose only child is its blank.
  for (const xmlNode* node = FirstChild(nested.Root()); node != nullptr;) {
    const xmlNode* first = FirstChild(node);
    if (first != nullptr && NodeName(first) != u"e") {
      (depth < kDepth / 2 ? blanks_before : blanks_after) += 1;
      first = first->next;
    }
    node = first;
    ++depth;
  }
  // Depth counts each `e` visited, so reaching kDepth shows that the whole nesting was parsed.
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(blanks_before, 0) << "dropped";
  EXPECT_EQ(blanks_after, kDepth / 2) << "kept below xml:space=\"preserve\"";
}

// The parser notes where each child element of the root stood in the text, whatever stands
// inside it or around it; other nodes have no span.
// Attributes(n): n attributes for a start tag, each with its quoted value.
std::string Attributes(std::size_t n, const char* prefix = "a") {
  std::string text;
  // Attributes(2) gives " a0='' a1=''"; the empty values are enough because only the count
  // matters.
  for (std::size_t i = 0; i < n; ++i) text += " " + std::string(prefix) + std::to_string(i) + "=''";
  return text;
}

// The look for crowded tags counts the attributes the parser would read, and only those.
TEST(CrowdedTag, CountsTheAttributesOfEachStartTagAndEachElementsDefaults) {
  // The values in the cases are the offsets of the crowded tag's "<". An offset of 3 is just past
  // "<r>".
  const std::size_t bound = kMaxAttributesPerTag;
  const std::string full = "<a" + Attributes(bound) + ">";
  const std::string over = "<a" + Attributes(bound + 1) + ">";
  struct Case {
    const char* why;
    std::string xml;
    std::optional<std::size_t> crowded;
  } cases[] = {
      {"a tag at the bound", full + "</a>", std::nullopt},
      {"a tag one over the bound", over + "</a>", 0},
      {"an empty-element tag over the bound", "<r><b" + Attributes(bound + 1) + "/></r>", 3},
      {"namespace declarations count", "<r" + Attributes(bound + 1, "xmlns:p") + "/>", 0},
      {"an unclosed tag over the bound still counts", "<r>" + over.substr(0, over.size() - 1), 3},
      {"quoted values may hold '>' and the other quote",
       "<a x='>\"' y=\"'>\"" + Attributes(bound - 2) + "/>", std::nullopt},
      {"a crowded tag inside a comment is text", "<r><!--" + over + "--></r>", std::nullopt},
      {"inside a CDATA section", "<r><![CDATA[" + over + "]]></r>", std::nullopt},
      {"inside a processing instruction", "<?p " + over + "?><r/>", std::nullopt},
      {"many tags each within the bound", full + full + full + "</a></a></a>", std::nullopt},
      {"defaults of one element within the bound",
       "<!DOCTYPE r [<!ATTLIST r" + std::string(Attributes(bound / 2)) + "><!ATTLIST r" +
           Attributes(bound / 2) + ">]><r/>",
       std::nullopt},
      {"defaults of one element over the bound, given in two lists",
       "<!DOCTYPE r [<!ATTLIST r" + std::string(Attributes(bound / 2)) + "><!ATTLIST r" +
           Attributes(bound / 2 + 1) + ">]><r/>",
       std::string("<!DOCTYPE r [<!ATTLIST r" + Attributes(bound / 2) + ">").size()},
      {"defaults spread over elements", "<!DOCTYPE r [<!ATTLIST r" + Attributes(bound) +
                                            "><!ATTLIST s" + Attributes(bound) + ">]><r/>",
       std::nullopt},
      {"a DTD's comment and entity texts are not counted",
       "<!DOCTYPE r SYSTEM 'x[' [<!-- " + over + " --><!ENTITY e \"" + over +
           "\">]><r/>",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // FindCrowdedTag gives the offset of the first crowded tag or nullopt.
    EXPECT_EQ(FindCrowdedTag(c.xml, bound), c.crowded);
  }
}

// An answer with tens of thousands of attributes on one element (or given one by its DTD) is
// refused at once, before the parser spends minutes on it.
TEST(AnswerXml, ATagWithTensOfThousandsOfAttributesIsRefusedAtOnce) {
  // 40000 distinct namespace declarations are tried both on a start tag and as defaults of Data in
  // an ATTLIST.
  const std::string many = Attributes(40000, "xmlns:p");
  for (const std::string& xml :
       {"<Komunikace><Data" + many + "/></Komunikace>",
        "<!DOCTYPE Komunikace [<!ATTLIST Data" + many + ">]>\n<Komunikace><Data/></Komunikace>"}) {
    // Refusal has to happen before the parser's slow work on the attributes, and the timing checks
    // that it takes less than two seconds.
    const auto start = std::chrono::steady_clock::now();
    try {
      AnswerDocument document(platform::text::Utf8ToUtf16(xml));
      ADD_FAILURE() << "parsed";
    } catch (const AnswerXmlError& error) {
      // The message is built from kMaxAttributesPerTag and the line found by counting newlines up
      // to the crowded offset. In the DTD form, the ATTLIST stands before the first newline, so
      // the line is 1.
      EXPECT_STREQ(error.what(), "Element má více než 64 atributů (řádek 1)");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  // At the bound the document parses and its attributes read.
  AnswerDocument at_bound(
      platform::text::Utf8ToUtf16("<r><d" + Attributes(kMaxAttributesPerTag) + "/></r>"));
  std::u16string value;
  // With the bound of 64 shown by the message, a63 is the last attribute Attributes wrote.
  EXPECT_TRUE(Attribute(Child(at_bound, u"d"), u"a63", &value));
}

TEST(AnswerXml, ChildSpansAreThoseOfTheText) {
  // Offsets come from the consumed count plus the position in the current buffer, so they stay
  // right after the parser has discarded input it has already read.
  const std::u16string big(70000, u'Q');  // past the parser's first read of its input
  struct Case {
    const char* what;
    std::u16string before;
    std::u16string element;
  } cases[] = {
      {"with content", u"", u"<Data a=\"1\"><V Format=\"x\">QQ==</V></Data>"},
      {"empty-element tag", u"", u"<Data a=\"&lt;&#x3C;\"/>"},
      {"blanks in its tags", u"", u"<Data\n  a = '>' ></Data\n>"},
      {"letters beyond ASCII before and inside", u"<P>\u0161\u20AC</P><!-- <Data x> -->",
       u"<Data a=\"\u010D\">\u017E&amp;<![CDATA[<Data>]]></Data>"},
      {"after a long element", u"<P>" + big + u"</P>", u"<Data a=\"1\">" + big + u"</Data>"},
      {"an entity's own element inside", u"", u"<Data>&e;</Data>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The entity `e` has the text "<Data/>" in the source. Entity texts are never kept, so `&e;`
    // adds no second Data element.
    const std::u16string head =
        u"<?xml version=\"1.0\"?>\n<!DOCTYPE K [<!ENTITY e \"<Data/>\">]>\n<K>";
    // Podpis follows Data, so the end of Data's span is checked against a sibling that comes after
    // it.
    const std::u16string text = head + c.before + c.element + u"<Podpis>s</Podpis></K>";
    AnswerDocument document(text);
    const std::optional<TextSpan> span = document.ChildSpan(Child(document, u"Data"));
    ASSERT_TRUE(span.has_value());
    // Spans are in UTF-16 units of the text. For example, € takes three UTF-8 bytes but counts as
    // one unit here.
    EXPECT_EQ(text.substr(span->begin, span->end - span->begin), c.element);
    // Only the root's children are recorded, so the root itself has no span.
    EXPECT_FALSE(document.ChildSpan(document.Root()).has_value());
  }
  // This Data is a grandchild inside P, so no span was recorded for it.
  AnswerDocument nested(u"<K><P><Data/></P></K>");
  EXPECT_FALSE(nested.ChildSpan(FirstChild(Child(nested, u"P"))).has_value());
}

TEST(AnswerOutput, DeclarationWithin256Characters) {
  const std::u16string far(250, u' ');
  struct Case {
    const char* what;
    std::u16string answer;
    std::u16string declaration;
  } cases[] = {
      {"at the start", u"<?xml version=\"1.0\"?><a/>", u"<?xml version=\"1.0\"?>"},
      {"in any case", u"<?XML a=\"b\" ?><a/>", u"<?XML a=\"b\" ?>"},
      // Only the opening one is the document's: elsewhere it stands in a comment, a CDATA
      // section, a processing instruction or the DTD, and declares nothing.
      {"not at the start", u"x<?XML a=\"b\" ?><a/>", std::u16string(kDefaultXmlDeclaration)},
      {"in a comment", u"<!-- <?xml version=\"1.0\" encoding=\"UTF-7\"?> --><a/>",
       std::u16string(kDefaultXmlDeclaration)},
      {"in the element", u"<a><![CDATA[<?xml version=\"1.0\"?>]]></a>",
       std::u16string(kDefaultXmlDeclaration)},
      {"in a processing instruction", u"<?p <?xml version=\"1.0\"?><a/>",
       std::u16string(kDefaultXmlDeclaration)},
      {"after a blank", u" <?xml version=\"1.0\"?><a/>", std::u16string(kDefaultXmlDeclaration)},
      {"none", u"<a/>", std::u16string(kDefaultXmlDeclaration)},
      {"without a blank after xml", u"<?xml?><a/>", std::u16string(kDefaultXmlDeclaration)},
      {"ends at 256", u"<?xml " + std::u16string(248, u'a') + u"?>",
       u"<?xml " + std::u16string(248, u'a') + u"?>"},
      {"ends past 256", u"<?xml " + std::u16string(249, u'a') + u"?>",
       std::u16string(kDefaultXmlDeclaration)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The expectations require the declaration to open the answer, to start "<?xml" in any letter
    // case followed by a blank, and to end within 256 characters. Otherwise kDefaultXmlDeclaration
    // is given. "ends at 256" is 6 + 248 + 2 characters.
    EXPECT_EQ(XmlDeclaration(c.answer), c.declaration);
  }
}

TEST(AnswerOutput, FirstChildInBase64OrAsText) {
  struct Case {
    const char* what;
    std::u16string data;
    std::u16string output;
  } cases[] = {
      {"Base64", u"<Data><V Format=\"BASE64\">QWhvag==</V></Data>", u"Ahoj"},
      {"base64 in lower case, lines and blanks", u"<Data><V Format=\"base64\">\n QWh\r\nvag==\n</V></Data>",
       u"Ahoj"},
      {"ANSI widening of the bytes", u"<Data><V Format=\"Base64\">mp6d</V></Data>", u"\u0161\u017E\u0165"},
      {"plain text", u"<Data><V Format=\"TEXT\">QWhvag==</V></Data>", u"QWhvag=="},
      {"no format", u"<Data><V>a &amp; b</V></Data>", u"a & b"},
      {"only the first child", u"<Data><V>1</V><V>2</V></Data>", u"1"},
      {"no child", u"<Data a=\"1\"></Data>", u""},
      {"text as the first child", u"<Data>volny text<V/></Data>", u"volny text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnswerDocument document(c.data);
    // The expectations require Format to be matched in any case and Base64 blanks and line breaks
    // to be ignored. Decoded bytes are widened through the ANSI code page, and only the first
    // child is read, whether it is an element or text.
    EXPECT_EQ(FilingOutput(document.Root()), c.output);
  }
  AnswerDocument mixed(u"<Data><V Format=\"BASE64\">QQ==<b/></V></Data>");
  // The Base64 child holds text followed by an element, which is refused with AnswerXmlError.
  EXPECT_THROW(FilingOutput(mixed.Root()), AnswerXmlError);
}

TEST(AnswerOutput, MailboxOutputIsTheDeclarationAndTheDataElement) {
  const std::u16string answer =
      u"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\n<Komunikace><Data TVL_Chyba=\"0\">"
      u"<Zprava id=\"1\">P\u0159\u00EDjem &amp; v\u00FDdej</Zprava></Data></Komunikace>";
  AnswerDocument document(answer);
  // The answer's own declaration is kept word for word and followed directly by the serialised
  // Data. `&amp;` is escaped again, and the accented letters stay letters.
  EXPECT_EQ(MailboxOutput(answer, Child(document, u"Data")),
            u"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><Data TVL_Chyba=\"0\">"
            u"<Zprava id=\"1\">P\u0159\u00EDjem &amp; v\u00FDdej</Zprava></Data>");
}

}  // namespace
}  // namespace tarvelo
