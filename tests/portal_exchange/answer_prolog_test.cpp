// What stands before the answer's root element, through DllTVL_SchrOper and DllTVL_RunNonVis
// against the test gateway: the mailbox output's XML declaration is the one the answer opens
// with, never one from unsigned text elsewhere, and an answer opened by a UTF-8 byte-order mark
// reads as the same answer without it.
#include <gtest/gtest.h>

#include <string>

#include "tests/portal_exchange/exchange_fixture.h"

namespace {

using exchange_testing::Filing;
using exchange_testing::PortalExchangeTest;
using exchange_testing::Utf8;
using gateway_testing::TestGateway;
using tarvelo::testing::CallStrings;

constexpr const char* kDefaultDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>";
constexpr const char* kOwnDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>";
// What a forger would have the caller's parser read the signed bytes as.
constexpr const char* kForeignDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>";

// The JSON text of `text`, quoted (the texts here hold no backslash and no control character
// but LF).
std::string Json(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\n') {
      quoted += "\\n";
      continue;
    }
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The mailbox output's declaration is the one that opens the answer, or the default one: a
// declaration anywhere else is unsigned text that declares nothing, and the caller's parser
// must not read the signed Data element in the encoding it names. The Data element follows
// unchanged, the answer verifies and no warning is given.
TEST_F(PortalExchangeTest, MailboxOutputTakesOnlyTheAnswersOwnDeclaration) {
  const std::string foreign = kForeignDeclaration;
  const std::string comment = "<!-- " + foreign + " -->";
  const std::string data_start = "<Data TVL_IdPodani=\"4711\" TVL_Chyba=\"0\">";
  struct Case {
    const char* what;
    std::string settings;  // besides the mailbox content, unless the row gives its own
    std::string declaration;
  } cases[] = {
      {"the answer's own declaration is kept",
       R"("declaration": )" + Json(kOwnDeclaration), kOwnDeclaration},
      {"the answer's own declaration, a foreign one in a comment after it",
       R"("declaration": )" + Json(std::string(kOwnDeclaration) + "\n" + comment),
       kOwnDeclaration},
      {"no declaration gives the default", R"("declaration": false)", kDefaultDeclaration},
      {"in a comment before the root", R"("declaration": )" + Json(comment),
       kDefaultDeclaration},
      {"in a comment after the root", R"("declaration": false, "tail": )" + Json(comment),
       kDefaultDeclaration},
      {"in a CDATA section inside the Data element",
       R"("declaration": false, "mailbox": )" +
           Json("<Schranka><![CDATA[" + foreign + "]]></Schranka>"),
       kDefaultDeclaration},
      {"in a comment inside the Data element",
       R"("declaration": false, "mailbox": )" + Json(comment + "<Schranka id=\"1\"/>"),
       kDefaultDeclaration},
  };
  TestGateway gateway;  // one gateway, its answer set per operation
  ASSERT_GT(gateway.port(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool own_mailbox = c.settings.find("\"mailbox\"") != std::string::npos;
    gateway.SetAnswer("{" + c.settings +
                      (own_mailbox ? "" : R"(, "mailbox": "<Schranka id=\"1\"/>")") + "}");
    CallStrings out;
    EXPECT_EQ(SchrOper(gateway, u"SCHRANKY", u"", out), S_OK);
    EXPECT_EQ(Utf8(out.chyba.view()), "0");
    EXPECT_EQ(Utf8(out.varovani.view()), "") << "the answer verifies";
    const std::string data_out = Utf8(out.data_out.view());
    EXPECT_EQ(data_out.substr(0, c.declaration.size() + data_start.size()),
              c.declaration + data_start);
    EXPECT_EQ(data_out.substr(data_out.size() - 7), "</Data>");
  }

  // A real declaration after the root is no well-formed answer at all.
  gateway.SetAnswer(R"({"declaration": false, "mailbox": "<Schranka/>", "tail": )" +
                    Json(foreign) + "}");
  CallStrings out;
  EXPECT_EQ(SchrOper(gateway, u"SCHRANKY", u"", out), S_FALSE);
  EXPECT_EQ(Utf8(out.chyba.view()), "-1007");
  EXPECT_EQ(Utf8(out.data_out.view()).substr(0, 20), "Chyba XML parseru - ");
}

// A genuine answer opened by a UTF-8 byte-order mark is accepted and verified, and gives what
// the same answer without the mark gives, byte for byte: a filing's results, and a mailbox
// output with the answer's own declaration or the default one.
TEST_F(PortalExchangeTest, AnswerOpenedByAByteOrderMarkReadsAsWithout) {
  struct Case {
    const char* what;
    bool mailbox;
    std::string settings;
  } cases[] = {
      {"a filing", false, R"("declaration": true)"},
      {"a mailbox answer with its declaration", true,
       R"("mailbox": "<Schranka id=\"1\">Zpráva</Schranka>", "declaration": )" +
           Json(kOwnDeclaration)},
      {"a mailbox answer without a declaration", true,
       R"("mailbox": "<Schranka id=\"1\">Zpráva</Schranka>", "declaration": false)"},
  };
  TestGateway gateway;
  ASSERT_GT(gateway.port(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallStrings plain;
    CallStrings marked;
    for (CallStrings* out : {&plain, &marked}) {
      gateway.SetAnswer("{" + c.settings + R"(, "bom": )" + (out == &marked ? "true" : "false") +
                        "}");
      EXPECT_EQ(c.mailbox ? SchrOper(gateway, u"SCHRANKY", u"", *out)
                          : RunNonVis(gateway, Filing{}, *out),
                S_OK);
      EXPECT_EQ(Utf8(out->chyba.view()), "0");
      EXPECT_EQ(Utf8(out->varovani.view()), "") << "the answer verifies";
    }
    EXPECT_EQ(marked.id_podani, 4711);
    EXPECT_EQ(Utf8(marked.data_out.view()), Utf8(plain.data_out.view()));
    EXPECT_EQ(Utf8(marked.cert_sn.view()), Utf8(plain.cert_sn.view()));
    EXPECT_EQ(Utf8(marked.cert_idn.view()), Utf8(plain.cert_idn.view()));
    EXPECT_FALSE(Utf8(marked.data_out.view()).empty());
  }
}

}  // namespace
