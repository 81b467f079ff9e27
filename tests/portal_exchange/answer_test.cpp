// The gateway's answer end to end through DllTVL_RunNonVis, DllTVL_SchrOper and COM: the
// results of a filing, the signing certificate's identity against the caller's expectation,
// answers in the services' encodings and with CR LF and TABs, every fault of the answer, the
// mailbox output, entities that are neither expanded nor fetched, and the worker's log.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/text/code_page.h"
#include "portal/interface/ITVLDLL.h"
#include "tests/portal_exchange/exchange_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace {

using exchange_testing::CertificateSerial;
using exchange_testing::Filing;
using exchange_testing::PortalExchangeTest;
using exchange_testing::Utf8;
using gateway_testing::FirstValue;
using gateway_testing::TestGateway;
using tarvelo::testing::CallStrings;

std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// The issuer of a certificate in the X.500 form: its names in the certificate's order, ", "
// between them.
std::string Issuer(const std::filesystem::path& cert) {
  const testing_support::ProcessResult openssl =
      testing_support::RunProcess({"openssl", "x509", "-noout", "-issuer", "-nameopt",
                                   "sep_comma_plus_space,utf8,sname", "-in", cert.string()});
  EXPECT_TRUE(openssl.ok()) << openssl.err;
  const std::string issuer = testing_support::TrimmedNewlines(openssl.out);
  const std::string label = "issuer=";
  return issuer.rfind(label, 0) == 0 ? issuer.substr(label.size()) : std::string();
}

std::string Pki(const std::string& name) {
  return (crypt_testing::TestPki() / (name + ".cert.pem")).string();
}

// The internal warning of a filing that expected no certificate.
std::string NoExpectationWarning(const std::string& serial, const std::string& issuer) {
  return "Kontrola podpisu odpovědi provedena proti tomuto certifikátu staženého z Portálu PILOT: "
         "SN: " + serial + ", IDN: " + issuer +
         ". Obecně se nemusí jednat o certifikát Portálu PILOT.";
}

std::string MismatchWarning(const std::string& serial, const std::string& issuer,
                            const std::string& expected_serial,
                            const std::string& expected_issuer) {
  return "Kontrola podpisu odpovědi provedena proti tomuto certifikátu staženého z Portálu PILOT: "
         "SN: " + serial + ", IDN: " + issuer +
         ". Byl však očekáván certifikát s touto identifikací: SN: " + expected_serial +
         ", IDN: " + expected_issuer + ". Možná byl vydán nový certifikát serveru.";
}

// A filing of a text file and a binary file returns the gateway's identifier, error code and
// output (its bytes widened with the ANSI code page), and names the answer's signer as openssl
// names it; through the exported function and through COM alike.
TEST_F(PortalExchangeTest, FilingReturnsTheGatewaysResults) {
  const std::filesystem::path text = state_.root() / "zprava.txt";
  const std::filesystem::path binary = state_.root() / "data.bin";
  ASSERT_TRUE(testing_support::WriteFileBytes(text, "Ahoj svete\r\n"));
  ASSERT_TRUE(testing_support::WriteFileBytes(binary, AllBytes()));
  Filing filing;
  filing.data_in = platform::text::Utf8ToUtf16(text.string() + "|" + binary.string());
  TestGateway gateway;
  ASSERT_GT(gateway.port(), 0);
  gateway.SetAnswer(R"({"id_podani": "4712", "chyba": "0", "output_base64": ")" +
                    Base64(AllBytes()) + "\"}");
  const std::string serial = CertificateSerial(Pki("sign"));
  const std::string issuer = Issuer(Pki("sign"));
  ASSERT_FALSE(serial.empty());

  for (bool through_com : {false, true}) {
    SCOPED_TRACE(through_com ? "COM" : "exported function");
    CallStrings out;
    if (!through_com) {
      EXPECT_EQ(RunNonVis(gateway, filing, out), S_OK);
    } else {
      ASSERT_TRUE(tarvelo::testing::RegisterModule(
          tarvelo::testing::BuiltModule("libTarvelo.so")));
      ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
      ITVLDLL* portal = nullptr;
      ASSERT_EQ(CoCreateInstance(CLSID_TVLDLL, nullptr, CLSCTX_INPROC_SERVER, IID_ITVLDLL,
                                 reinterpret_cast<void**>(&portal)),
                S_OK);
      ::setenv("TARVELO_GATEWAY_HOST_PILOT", gateway.HostPort().c_str(), 1);
      platform::Bstr zp(u"PILOT"), sluzba(u"VYU"), data(filing.data_in);
      EXPECT_EQ(portal->RunNonVis(zp.get(), out.cert_sn.slot(), out.cert_idn.slot(), sluzba.get(),
                                  data.get(), 30, software_.rec(), &out.id_podani,
                                  out.chyba.slot(), out.varovani.slot(), out.data_out.slot(),
                                  out.internal_warning.slot(), out.xml_vyzva.slot(),
                                  out.xml_odpoved.slot()),
                S_OK);
      portal->Release();
      CoUninitialize();
    }
    EXPECT_EQ(out.id_podani, 4712);
    EXPECT_EQ(Utf8(out.chyba.view()), "0");
    EXPECT_EQ(out.data_out.view(), platform::text::ToUtf16(AllBytes(), 1250));
    EXPECT_EQ(Utf8(out.varovani.view()), "") << "the answer verifies";
    EXPECT_EQ(Utf8(out.cert_sn.view()), serial);
    EXPECT_EQ(Utf8(out.cert_idn.view()), issuer);
    EXPECT_EQ(Utf8(out.internal_warning.view()), NoExpectationWarning(serial, issuer));
    EXPECT_NE(Utf8(out.xml_odpoved.view()).find("TVL_IdPodani=\"4712\""), std::string::npos);
  }
  const std::vector<gateway_testing::RecordedRequest> requests = gateway.Requests();
  ASSERT_EQ(requests.size(), 4u) << "two filings, each with its certificate download";
  EXPECT_EQ(FirstValue(requests[0], "signature"), "verified");
  EXPECT_EQ(FirstValue(requests[1], "method"), "GET");
  EXPECT_EQ(FirstValue(requests[1], "path"), "/portal_sign.pem");
}

// The caller's expectation of the signing certificate: compared in its normalised form, and
// warned about when it differs or is missing.
TEST_F(PortalExchangeTest, SignerIdentityIsComparedWithTheExpectation) {
  TestGateway gateway;
  ASSERT_GT(gateway.port(), 0);
  const std::string serial = CertificateSerial(Pki("sign"));
  const std::string issuer = Issuer(Pki("sign"));
  // blanks, leading zeros, lower case
  std::string loose_serial = std::string(" 00 ").append(serial).append(" ");
  for (char& c : loose_serial) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    const char* what;
    std::string sn;
    std::string idn;
    std::string varovani;
    std::string internal_warning;
  } cases[] = {
      {"nothing expected", "", "", "", NoExpectationWarning(serial, issuer)},
      {"the same certificate, written loosely", loose_serial, "  " + issuer + " ", "", ""},
      {"another certificate", "00 0ab c", "CN=Jiny", MismatchWarning(serial, issuer, "ABC", "CN=Jiny"),
       ""},
      {"a serial number without an issuer", serial, "", MismatchWarning(serial, issuer, serial, ""),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Filing filing;
    filing.cert_sn = platform::text::Utf8ToUtf16(c.sn);
    filing.cert_idn = platform::text::Utf8ToUtf16(c.idn);
    CallStrings out;
    EXPECT_EQ(RunNonVis(gateway, filing, out), S_OK);
    EXPECT_EQ(Utf8(out.varovani.view()), c.varovani);
    EXPECT_EQ(Utf8(out.internal_warning.view()), c.internal_warning);
    EXPECT_EQ(Utf8(out.cert_sn.view()), serial);
    EXPECT_EQ(Utf8(out.cert_idn.view()), issuer);
  }
}

// The crypto module verifies exactly the bytes the gateway signed, in either encoding of the
// services, also for letters the ANSI widening changes; an answer with CR LF and TABs is
// verified on its normalised form.
TEST_F(PortalExchangeTest, AnswersVerifyInTheServicesEncodings) {
  const std::string iso_letters = "\xB9\xBB\xBE \xA9\xAB\xAE";  // š ť ž Š Ť Ž in ISO-8859-2
  struct Case {
    const char* what;
    std::u16string sluzba;
    std::string answer;
    std::u16string data_out;
  } cases[] = {
      {"ISO-8859-2 letters, cp852 service", u"VYU",
       R"({"format": "", "output_bytes": "šťž ŠŤŽ"})", platform::text::ToUtf16(iso_letters, 1250)},
      {"ISO-8859-2 letters, ISO-8859-2 service", u"VERPOJ",
       R"({"format": "", "output_bytes": "šťž ŠŤŽ"})", platform::text::ToUtf16(iso_letters, 1250)},
      {"CR LF and TABs", u"VYU", R"({"answer": "crlf-tabs"})", u"<Vysledek>OK</Vysledek>"},
      {"CR LF and TABs, lower-case format", u"VERPOJ",
       R"({"answer": "crlf-tabs", "format": "base64"})", u"<Vysledek>OK</Vysledek>"},
  };
  TestGateway gateway;  // one gateway, its answer set per filing
  ASSERT_GT(gateway.port(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gateway.SetAnswer(c.answer);
    Filing filing;
    filing.sluzba = c.sluzba;
    CallStrings out;
    EXPECT_EQ(RunNonVis(gateway, filing, out), S_OK);
    EXPECT_EQ(Utf8(out.varovani.view()), "") << "the signature verifies";
    EXPECT_EQ(out.data_out.view(), c.data_out);
    EXPECT_EQ(out.xml_odpoved.view().find_first_of(u"\t\r"), std::u16string::npos);
  }
}

// Every fault of an answer gives the code, or the warning, it should; a warning leaves the
// filing's results in place.
TEST_F(PortalExchangeTest, AnswerFaultsGiveTheirCodesAndWarnings) {
  const std::string not_verified = "Nepodařilo se ověřit podpis serveru:\r";
  struct Case {
    const char* what;
    std::string answer;
    HRESULT result;
    std::string chyba;
    std::string data_out;  // a prefix
    std::string varovani;  // a prefix
    INT id_podani;
  } cases[] = {
      {"no Podpis", R"({"answer": "no-podpis"})", S_FALSE, "-1006", "<?xml version", "", 0},
      {"broken XML", R"({"answer": "broken-xml"})", S_FALSE, "-1007", "Chyba XML parseru - ", "",
       0},
      {"lower-case Data", R"({"answer": "lower-case-data"})", S_FALSE, "-1007",
       "Chyba XML parseru - Nenalezen element <Data> !", "", 0},
      {"another root", R"({"answer": "wrong-root"})", S_FALSE, "-1007",
       "Chyba XML parseru - Root element není <Komunikace> !", "", 0},
      {"Podpis not a text", R"({"answer": "podpis-not-text"})", S_FALSE, "-1007",
       "Chyba XML parseru - Element <Podpis> neobsahuje jediný textový uzel", "", 0},
      {"tampered", R"({"answer": "tampered"})", S_OK, "0", "<Vysledek>OK</Vysledek>",
       not_verified + "1020 - ", 14711},
      // A signer the module finds nowhere but in the certificate the gateway serves.
      {"certificate not downloaded", R"({"cert": "404", "signer": "revoked"})", S_OK, "0",
       "<Vysledek>OK</Vysledek>", not_verified, 4711},
      {"another signer", R"({"signer": "encrypt"})", S_OK, "0", "<Vysledek>OK</Vysledek>",
       not_verified, 4711},
      {"the portal's own error", R"({"chyba": "12", "output": "<Chyba>12</Chyba>"})", S_OK, "12",
       "<Chyba>12</Chyba>", "", 4711},
      {"identifier not a number", R"({"id_podani": "12a"})", S_OK, "0",
       "<Vysledek>OK</Vysledek>", "", 0},
  };
  TestGateway gateway;  // one gateway, its answer set per filing
  ASSERT_GT(gateway.port(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gateway.SetAnswer(c.answer);
    CallStrings out;
    EXPECT_EQ(RunNonVis(gateway, 30, out), c.result);
    EXPECT_EQ(Utf8(out.chyba.view()), c.chyba);
    EXPECT_EQ(Utf8(out.data_out.view()).substr(0, c.data_out.size()), c.data_out);
    const std::string varovani = Utf8(out.varovani.view());
    EXPECT_EQ(varovani.substr(0, c.varovani.size()), c.varovani);
    if (c.varovani.empty()) {
      EXPECT_EQ(varovani, "");
    } else {
      // The module's number in decimal, " - ", and its text.
      const std::size_t digits = varovani.find_first_not_of("0123456789", not_verified.size());
      ASSERT_NE(digits, std::string::npos);
      EXPECT_GT(digits, not_verified.size());
      EXPECT_EQ(varovani.substr(digits, 3), " - ");
      EXPECT_GT(varovani.size(), digits + 3);
    }
    EXPECT_EQ(out.id_podani, c.id_podani);
  }
}

// The certificate the gateway serves is what the answer is verified with: a signer the module
// finds in none of its stores verifies when the download succeeds, and not when it fails.
TEST_F(PortalExchangeTest, DownloadedCertificateVerifiesTheAnswer) {
  TestGateway gateway({.answer_signer = "revoked"});
  ASSERT_GT(gateway.port(), 0);
  for (bool served : {true, false}) {
    SCOPED_TRACE(served ? "served" : "not served");
    gateway.SetAnswer(served ? "" : R"({"cert": "404"})");
    CallStrings out;
    EXPECT_EQ(RunNonVis(gateway, 30, out), S_OK);
    EXPECT_EQ(Utf8(out.varovani.view()).empty(), served) << Utf8(out.varovani.view());
    EXPECT_EQ(Utf8(out.cert_sn.view()), CertificateSerial(gateway.AnswerCertificate()));
  }
}

// The missing envelope's message is the whole normalised answer; the signer of an answer that
// does not verify is still named.
TEST_F(PortalExchangeTest, FaultDetailsAreThoseOfTheAnswer) {
  {
    TestGateway gateway;
    ASSERT_GT(gateway.port(), 0);
    gateway.SetAnswer(R"({"answer": "no-podpis"})");
    CallStrings out;
    EXPECT_EQ(RunNonVis(gateway, 30, out), S_FALSE);
    EXPECT_EQ(out.data_out.view(), out.xml_odpoved.view());
  }
  {
    TestGateway gateway;
    ASSERT_GT(gateway.port(), 0);
    gateway.SetAnswer(R"({"signer": "encrypt"})");
    CallStrings out;
    Filing filing;
    filing.cert_sn = u"1";
    filing.cert_idn = u"CN=X";
    EXPECT_EQ(RunNonVis(gateway, filing, out), S_OK);
    EXPECT_EQ(Utf8(out.cert_sn.view()), CertificateSerial(Pki("encrypt")));
    EXPECT_EQ(Utf8(out.varovani.view()).find("Kontrola podpisu"), std::string::npos)
        << "no comparison with an answer that did not verify";
  }
}

// A mailbox answer returns its declaration, or the default one, followed by the Data element;
// with the portal's own error it returns the first child's content like a filing.
TEST_F(PortalExchangeTest, MailboxAnswersReturnTheDataElement) {
  const std::string data =
      "<Data TVL_IdPodani=\"4711\" TVL_Chyba=\"0\"><Schranka id=\"1\">Zpráva</Schranka></Data>";
  struct Case {
    const char* what;
    std::string answer;
    std::string data_out;
  } cases[] = {
      {"with a declaration",
       R"({"mailbox": "<Schranka id=\"1\">Zpráva</Schranka>", "declaration": "<?xml version=\"1.0\" encoding=\"windows-1250\" standalone=\"yes\"?>"})",
       "<?xml version=\"1.0\" encoding=\"windows-1250\" standalone=\"yes\"?>" + data},
      {"without a declaration",
       R"({"mailbox": "<Schranka id=\"1\">Zpráva</Schranka>", "declaration": false})",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>" + data},
      {"with the portal's error",
       R"({"mailbox": "<Schranka id=\"1\">Zpráva</Schranka>", "chyba": "7"})", "Zpráva"},
  };
  TestGateway gateway;  // one gateway, its answer set per filing
  ASSERT_GT(gateway.port(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gateway.SetAnswer(c.answer);
    CallStrings out;
    EXPECT_EQ(SchrOper(gateway, u"SCHRANKY", u"", out), S_OK);
    EXPECT_EQ(Utf8(out.data_out.view()), c.data_out);
    EXPECT_EQ(Utf8(out.varovani.view()), "");
  }
}

// Entities declared in the answer are not expanded, and nothing they or the DTD name is
// fetched; a signed Data element that refers to them means nothing by itself and is refused.
TEST_F(PortalExchangeTest, EntitiesAreNeitherExpandedNorFetched) {
  tarvelo::testing::LoopbackListener listener;
  ASSERT_GT(listener.port(), 0);
  TestGateway gateway;
  ASSERT_GT(gateway.port(), 0);
  gateway.SetAnswer(R"({"answer": "entity", "listener": )" + std::to_string(listener.port()) +
                    "}");
  CallStrings out;
  EXPECT_EQ(RunNonVis(gateway, 30, out), S_FALSE);
  EXPECT_EQ(Utf8(out.chyba.view()), "-1007");
  EXPECT_EQ(Utf8(out.data_out.view()).substr(0, 27), "Chyba XML parseru - Entity ");
  EXPECT_EQ(out.id_podani, 0);
  EXPECT_FALSE(listener.Connected());
}

// What a caller gets from an answer is what the gateway signed: a DTD outside the signature
// that gives the Data element, or an element inside it, namespace declarations, or that
// changes a signed attribute's value by its type, has the answer refused; one that changes
// nothing handed out leaves the results as those of a plain answer, byte for byte. The
// identifier stays once read as signed.
TEST_F(PortalExchangeTest, NothingOutsideTheSignatureReachesTheCaller) {
  const std::string genuine =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><Data TVL_IdPodani=\"4711\" "
      "TVL_Chyba=\"0\"><Schranka id=\"1\">Zpráva</Schranka></Data>";
  const std::string refused =
      "Chyba XML parseru - Obsah elementu <Data> se liší od podepsaného textu !";
  const std::string mailbox = R"("mailbox": "<Schranka id=\"1\">Zpráva</Schranka>", )";
  struct Case {
    const char* what;
    bool is_mailbox;
    std::string settings;
    HRESULT result;
    std::string data_out;
    INT id_podani;
  } cases[] = {
      {"a default namespace for Data", true,
       mailbox + R"("dtd": "<!ATTLIST Data xmlns CDATA 'urn:injected'>")", S_FALSE, refused,
       4711},
      {"a prefix for Data", true, mailbox + R"("dtd": "<!ATTLIST Data xmlns:evil CDATA 'urn:evil'>")",
       S_FALSE, refused, 4711},
      {"a namespace for an element inside Data", true,
       mailbox + R"("dtd": "<!ATTLIST Schranka xmlns CDATA 'urn:injected'>")", S_FALSE, refused,
       4711},
      {"a signed value collapsed by its declared type", true,
       mailbox + R"("chyba": " 0 ", "dtd": "<!ATTLIST Data TVL_Chyba NMTOKEN #IMPLIED>")",
       S_FALSE, refused, 4711},
      {"the identifier collapsed by its declared type", false,
       R"("id_podani": " 4711", "dtd": "<!ATTLIST Data TVL_IdPodani NMTOKEN #IMPLIED>")",
       S_FALSE, refused, 0},
      {"a namespace declared through a parameter entity", true,
       mailbox + R"("dtd": "<!ENTITY % d '<!ATTLIST Data xmlns CDATA &#34;urn:injected&#34;>'> %d;")",
       S_OK, genuine, 4711},
      {"a plain attribute default, never applied", true,
       mailbox + R"("dtd": "<!ELEMENT Komunikace ANY><!ATTLIST Data extra CDATA 'x'>")", S_OK,
       genuine, 4711},
      {"a namespace for the root", true,
       mailbox + R"("dtd": "<!ATTLIST Komunikace xmlns CDATA 'urn:root'>")", S_OK, genuine, 4711},
      {"a namespace for Data, whose tag a filing does not hand out", false,
       R"("dtd": "<!ATTLIST Data xmlns CDATA 'urn:injected'>")", S_OK, "<Vysledek>OK</Vysledek>",
       4711},
  };
  TestGateway gateway;  // one gateway, its answer set per exchange
  ASSERT_GT(gateway.port(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gateway.SetAnswer("{" + c.settings + "}");
    CallStrings out;
    EXPECT_EQ(c.is_mailbox ? SchrOper(gateway, u"SCHRANKY", u"", out) : RunNonVis(gateway, 30, out),
              c.result);
    EXPECT_EQ(Utf8(out.chyba.view()), c.result == S_OK ? "0" : "-1007");
    EXPECT_EQ(Utf8(out.data_out.view()), c.data_out);
    EXPECT_EQ(out.id_podani, c.id_podani);
    EXPECT_EQ(Utf8(out.varovani.view()), "") << "the answer verifies";
  }
}

// An output as large as the download bound allows (20 MiB, about 27 MiB of Base64 in one text
// node) reads whole.
TEST_F(PortalExchangeTest, LargeOutputsRead) {
  constexpr std::size_t kSize = std::size_t{20} << 20;
  std::string expected(kSize, '\0');
  for (std::size_t i = 0; i < kSize; ++i) {
    expected[i] = static_cast<char>((i ^ (i >> 8) ^ (i >> 16)) & 0xFF);
  }
  TestGateway gateway;
  ASSERT_GT(gateway.port(), 0);
  gateway.SetAnswer(R"({"id_podani": "4713", "output_size": )" + std::to_string(kSize) + "}");
  CallStrings out;
  EXPECT_EQ(RunNonVis(gateway, 30, out), S_OK);
  EXPECT_EQ(out.id_podani, 4713);
  EXPECT_EQ(Utf8(out.chyba.view()), "0");
  EXPECT_EQ(Utf8(out.varovani.view()), "") << "the answer verifies";
  ASSERT_EQ(out.data_out.view().size(), kSize);
  EXPECT_TRUE(out.data_out.view() == platform::text::ToUtf16(expected, 1250))
      << "the output differs from the gateway's";
}

// The answer's attributes are read as the text they stand for: the references the gateway
// wrote are read, an entity of the answer's own DTD stays as it was written.
TEST_F(PortalExchangeTest, AnswerAttributesAreReadWithTheirReferences) {
  struct Case {
    const char* what;
    std::string answer;
    std::string chyba;
    INT id_podani;
  } cases[] = {
      {"a predefined entity", R"({"chyba": "a&amp;b"})", "a&b", 4711},
      {"character references", R"({"chyba": "&#49;&#x32;&lt;", "id_podani": "&#52;7&#x31;2"})",
       "12<", 4712},
  };
  TestGateway gateway;  // one gateway, its answer set per filing
  ASSERT_GT(gateway.port(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gateway.SetAnswer(c.answer);
    CallStrings out;
    EXPECT_EQ(RunNonVis(gateway, 30, out), S_OK);
    EXPECT_EQ(Utf8(out.chyba.view()), c.chyba);
    EXPECT_EQ(out.id_podani, c.id_podani);
    EXPECT_EQ(Utf8(out.varovani.view()), "") << "the answer verifies";
  }
}

// The worker's lines of a verified filing, and of one whose certificate cannot be downloaded.
TEST_F(PortalExchangeTest, AnswerLogLinesInOrder) {
  EnableLog();
  for (bool certificate : {true, false}) {
    SCOPED_TRACE(certificate ? "certificate downloaded" : "certificate missing");
    TestGateway gateway;
    ASSERT_GT(gateway.port(), 0);
    if (!certificate) gateway.SetAnswer(R"({"cert": "404"})");
    const std::size_t before = WorkerLogLines().size();
    CallStrings out;
    EXPECT_EQ(RunNonVis(gateway, 30, out), S_OK);
    const std::vector<std::string> all = WorkerLogLines();
    const std::vector<std::string> lines(all.begin() + static_cast<long>(before), all.end());
    const std::string base = "https://" + gateway.HostPort();
    const std::vector<std::string> expected = {
        "THREAD ::: Vstup do Thread.Execute",
        "THREAD ::: Vstup do MainExecute",
        "GETWEBPAGE >>> Požadavek na stažení URL " + base + "/kom_brana.phtml",
        "GETWEBPAGE ::: spuštění HTTPSender.HTTPMethod",
        "GETWEBPAGE ::: dokončení HTTPSender.HTTPMethod",
        "GETWEBPAGE ::: HTTP result code: 200",
        "GETWEBPAGE <<< Konec metody",
        "GETCERT >>> Stažení podepisovacího certifikátu serveru z URL " + base +
            "/portal_sign.pem",
        "GETWEBPAGE >>> Požadavek na stažení URL " + base + "/portal_sign.pem",
        "GETWEBPAGE ::: spuštění HTTPSender.HTTPMethod",
        "GETWEBPAGE ::: dokončení HTTPSender.HTTPMethod",
        certificate ? "GETWEBPAGE ::: HTTP result code: 200"
                    : "GETWEBPAGE ::: HTTP result code: 404",
        "GETWEBPAGE <<< Konec metody",
        certificate ? "GETCERT <<< Certifikát úspěšně stažen ze serveru"
                    : "GETCERT <<< Certifikát nebyl stažen",
        "THREAD ::: Bude se vytvářet Vardec pro ověření podpisu",
        "THREAD ::: Vardec vytvořen, ověřuje se podpis",
        "THREAD ::: Podpis ověřen",
        "THREAD ::: Uvolnění Vardec",
        "THREAD ::: Zjišťují se údaje podepisovacího certifikátu",
        "THREAD ::: Interní varování o nenaplněných ZP_cert* parametrech",
        "THREAD ::: Plnění výstupních údajů",
        "THREAD ::: Výstup z MainExecute",
        "THREAD ::: Zahájena synchronizační odpověď",
        "THREAD ::: Ukončena synchronizační odpověď",
        "THREAD ::: Výstup z Thread.Execute - ukončuji vlákno",
    };
    EXPECT_EQ(lines, expected);
  }
}

}  // namespace
