// Name strings: the three forms for names of several RDNs, multi-valued RDNs and values that
// need quotes, value types read as text, and the way back to an encoded name.
#include "platform/crypt/name_string.h"

#include <gtest/gtest.h>

#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"
#include "platform/win_error.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace platform::crypt {
namespace {

struct Attr {
  const char* oid;
  int type;
  std::string value;  // the encoded value bytes
  bool same_rdn;      // joins the previous attribute's RDN
};

X509NamePtr MakeName(const std::vector<Attr>& attrs) {
  X509NamePtr name(X509_NAME_new());
  for (const Attr& a : attrs) {
    X509_NAME_add_entry_by_txt(name.get(), a.oid, a.type,
                               reinterpret_cast<const unsigned char*>(a.value.data()),
                               static_cast<int>(a.value.size()), -1, a.same_rdn ? -1 : 0);
  }
  return name;
}

std::string Utf8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

TEST(NameStringTest, FormsQuotingAndKeys) {
  const struct {
    const char* what;
    std::vector<Attr> attrs;
    std::u16string simple, oid, x500;
  } kCases[] = {
      // Several RDNs keep their encoded order, ", " between them.
      {"three RDNs",
       {{"2.5.4.6", V_ASN1_PRINTABLESTRING, "CZ", false},
        {"2.5.4.10", V_ASN1_UTF8STRING, "Zkušební s.r.o.", false},
        {"2.5.4.3", V_ASN1_UTF8STRING, "Jan Novák", false}},
       u"CZ, Zkušební s.r.o., Jan Novák",
       u"2.5.4.6=CZ, 2.5.4.10=Zkušební s.r.o., 2.5.4.3=Jan Novák",
       u"C=CZ, O=Zkušební s.r.o., CN=Jan Novák"},
      // Attributes of one RDN are joined by " + ".
      {"multi-valued RDN",
       {{"2.5.4.3", V_ASN1_UTF8STRING, "Jan", false},
        {"2.5.4.5", V_ASN1_PRINTABLESTRING, "ICA 123", true},
        {"2.5.4.6", V_ASN1_PRINTABLESTRING, "CZ", false}},
       u"Jan + ICA 123, CZ",
       u"2.5.4.3=Jan + 2.5.4.5=ICA 123, 2.5.4.6=CZ",
       u"CN=Jan + SERIALNUMBER=ICA 123, C=CZ"},
      // Separators, quotes, "=", "#", "<", ">" and end blanks put the value in quotes; a quote
      // inside is doubled.
      {"values needing quotes",
       {{"2.5.4.10", V_ASN1_UTF8STRING, "Novák, s.r.o.", false},
        {"2.5.4.11", V_ASN1_UTF8STRING, "a+b", false},
        {"2.5.4.3", V_ASN1_UTF8STRING, "say \"hi\"", false},
        {"2.5.4.7", V_ASN1_UTF8STRING, " Praha", false},
        {"2.5.4.12", V_ASN1_UTF8STRING, "#1", false},
        {"2.5.4.13", V_ASN1_UTF8STRING, "x=y", false}},
       u"\"Novák, s.r.o.\", \"a+b\", \"say \"\"hi\"\"\", \" Praha\", \"#1\", \"x=y\"",
       u"2.5.4.10=\"Novák, s.r.o.\", 2.5.4.11=\"a+b\", 2.5.4.3=\"say \"\"hi\"\"\", "
       u"2.5.4.7=\" Praha\", 2.5.4.12=\"#1\", 2.5.4.13=\"x=y\"",
       u"O=\"Novák, s.r.o.\", OU=\"a+b\", CN=\"say \"\"hi\"\"\", L=\" Praha\", T=\"#1\", "
       u"Description=\"x=y\""},
      // E-mail, state, domain component and a type without a key; a BMP value.
      {"other keys",
       {{"1.2.840.113549.1.9.1", V_ASN1_IA5STRING, "jan@example.com", false},
        {"2.5.4.8", V_ASN1_BMPSTRING, std::string("\0J\0M\x01\x7e", 6), false},
        {"0.9.2342.19200300.100.1.25", V_ASN1_IA5STRING, "example", false},
        {"2.5.4.97", V_ASN1_UTF8STRING, "NTRCZ-12345678", false}},
       u"jan@example.com, JMž, example, NTRCZ-12345678",
       u"1.2.840.113549.1.9.1=jan@example.com, 2.5.4.8=JMž, "
       u"0.9.2342.19200300.100.1.25=example, 2.5.4.97=NTRCZ-12345678",
       u"E=jan@example.com, S=JMž, DC=example, OID.2.5.4.97=NTRCZ-12345678"},
      // Teletex is read as UTF-8 when it is, byte for byte otherwise.
      {"teletex values",
       {{"2.5.4.3", V_ASN1_T61STRING, "Dvořák", false},
        {"2.5.4.3", V_ASN1_T61STRING, "M\xfcller", false}},
       u"Dvořák, Müller",
       u"2.5.4.3=Dvořák, 2.5.4.3=Müller",
       u"CN=Dvořák, CN=Müller"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    X509NamePtr name = MakeName(row.attrs);
    ASSERT_TRUE(name);
    EXPECT_EQ(Utf8(NameToString(name.get(), CERT_SIMPLE_NAME_STR).value()), Utf8(row.simple));
    EXPECT_EQ(Utf8(NameToString(name.get(), CERT_OID_NAME_STR).value()), Utf8(row.oid));
    EXPECT_EQ(Utf8(NameToString(name.get(), CERT_X500_NAME_STR).value()), Utf8(row.x500));
    // Both keyed forms read back as the same name.
    for (const std::u16string* text : {&row.oid, &row.x500}) {
      auto der = StringToName(*text);
      ASSERT_TRUE(der) << Utf8(*text);
      const unsigned char* p = der->data();
      X509NamePtr back(d2i_X509_NAME(nullptr, &p, static_cast<long>(der->size())));
      ASSERT_TRUE(back);
      // OpenSSL's canonical form reads Teletex as Latin-1, so only the other rows compare.
      if (row.attrs[0].type != V_ASN1_T61STRING) {
        EXPECT_EQ(X509_NAME_cmp(back.get(), name.get()), 0) << Utf8(*text);
      }
      EXPECT_EQ(Utf8(NameToString(back.get(), CERT_X500_NAME_STR).value()), Utf8(row.x500));
    }
  }
}

TEST(NameStringTest, TheCertificatesNameAgainstTheOpensslTool) {
  // openssl's RFC 2253 form lists the RDNs in reverse with other keys; turned around it must
  // carry the same values as our X.500 form.
  const auto pem = crypt_testing::TestPki() / "sign.cert.pem";
  std::string subject =
      testing_support::RunProcess({"openssl", "x509", "-in", pem.string(), "-noout", "-subject",
                                   "-nameopt", "sep_comma_plus_space,utf8"})
          .out;
  subject = subject.substr(subject.find('=') + 1);
  while (!subject.empty() && (subject.back() == '\n' || subject.front() == ' ')) {
    subject.back() == '\n' ? subject.pop_back() : (void)subject.erase(0, 1);
  }
  auto der = testing_support::ReadFileBytes(crypt_testing::TestPki() / "sign.cert.der");
  const unsigned char* p = der.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  ASSERT_TRUE(cert);
  // openssl writes emailAddress where the platform writes E.
  std::string ours =
      Utf8(NameToString(X509_get_subject_name(cert.get()), CERT_X500_NAME_STR).value());
  EXPECT_EQ(ours, "C=CZ, O=Zkušební s.r.o., CN=Jan Novák, E=jan.novak@example.com");
  const std::string::size_type at = subject.find("emailAddress=");
  ASSERT_NE(at, std::string::npos) << subject;
  std::string expected = subject.substr(0, at);
  expected.append("E").append(subject, at + 12);
  EXPECT_EQ(ours, expected);
}

TEST(NameStringTest, RefusesTextThatIsNoName) {
  const struct {
    const char* what;
    std::u16string text;
  } kBad[] = {
      {"empty", u""},
      {"no key", u"Jan Novák"},
      {"unknown key", u"XX=1"},
      {"broken OID", u"2..5=1"},
      {"unclosed quote", u"CN=\"Jan"},
      {"text after a quoted value", u"CN=\"Jan\" x"},
      {"trailing separator", u"CN=Jan,"},
      {"non-ASCII e-mail", u"E=jánn@example.com"},
  };
  for (const auto& row : kBad) {
    SCOPED_TRACE(row.what);
    SetLastError(0);
    EXPECT_FALSE(StringToName(row.text));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_INVALID_X500_STRING));
  }
  // Separators ";" and the "OID." prefix are accepted; blanks around keys and values dropped.
  auto a = StringToName(u" CN = Jan ; OID.2.5.4.6=CZ");
  auto b = StringToName(u"CN=Jan, C=CZ");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
}

}  // namespace
}  // namespace platform::crypt
