// Certificate texts against the openssl tool for certificates made at test time; the hex and
// decimal conversions as tables; attribute values of names by relative name.
#include "crypto/certs/cert_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "crypto/certs/cert_text_results.h"
#include "crypto/certs/testing/cert_test_support.h"
#include "crypto/engine/crypto_context.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/text/code_page.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace {

using certs_testing::Openssl;
using certs_testing::Trim;

// Results are compared as UTF-8 so expectations can be written as plain literals.
std::string Utf8(const std::u16string& s) { return platform::text::Utf16ToUtf8(s); }

// Getters on a certificate made once per suite; each test gets its own user state and engine.
class CertTextTest : public testing::Test {
 protected:
  // The certificate is made once and shared by every test of the suite.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<testing_support::ScratchFolder>();
    // A Czech subject, an e-mail in the subject and another in the alternative name, and a
    // serial whose DER content starts with 00 (its top bit is set).
    cert_ = std::make_unique<CertContextRef>(certs_testing::MadeCert(
        folder_->path(), "jan", "/C=CZ/O=Zkušební s.r.o./CN=Jan Novák/emailAddress=subject@example.com",
        "8A01", 30, "subjectAltName=email:san@example.com,email:second@example.com"));
  }
  // The certificate goes before the folder, the reverse of their creation.
  static void TearDownTestSuite() {
    cert_.reset();
    folder_.reset();
  }
  // Path of jan.cert.pem in the suite's folder, handed to the openssl tool.
  std::string Pem() const { return *folder_ / "jan.cert.pem"; }

  // Declared before engine_, so the user state is set up before the engine is built and torn down
  // after it.
  testing_support::ScopedUserState state_;
  CCryptoContext engine_;
  // The suite's folder and certificate, made once for its tests.
  static inline std::unique_ptr<testing_support::ScratchFolder> folder_;
  static inline std::unique_ptr<CertContextRef> cert_;
};

TEST_F(CertTextTest, GettersAgainstTheOpensslTool) {
  const CertContextRef& cert = *cert_;
  ASSERT_TRUE(cert);
  std::u16string out;

  // Role 1 matters only for an absent certificate; here every getter must succeed.
  ASSERT_EQ(vardec::certs::GetCertSubjectCN(engine_, cert, &out, 1), 0);
  EXPECT_EQ(Utf8(out), "Jan Novák");
  ASSERT_EQ(vardec::certs::GetCertIssuerCN(engine_, cert, &out, 1), 0);
  EXPECT_EQ(Utf8(out), "Zkušební vydávající CA");

  // openssl prints the serial's value; the DER's leading 00 stays in ours.
  EXPECT_EQ(Trim(Openssl({"x509", "-in", Pem(), "-noout", "-serial"})), "serial=8A01");
  ASSERT_EQ(vardec::certs::GetCertSerialHex(engine_, cert, &out, 1), 0);
  // The content 00 8A 01, stored reversed and printed with flags 0x14, gives back 008A01.
  EXPECT_EQ(Utf8(out), "008A01");

  // The first address of the alternative name wins over the subject's.
  ASSERT_EQ(vardec::certs::GetCertEmail(engine_, cert, &out, 1), 0);
  EXPECT_EQ(Utf8(out), "san@example.com");

  // The DER as Base64 in 72-character lines with CR LF, as the openssl tool encodes it.
  testing_support::ProcessOptions der_in;
  der_in.input = Openssl({"x509", "-in", Pem(), "-outform", "DER"});
  const std::string b64 = testing_support::RunProcess({"base64", "-w", "72"}, der_in).out;
  // base64 writes LF line ends; each gets a CR before it to match the module's text.
  std::string crlf;
  for (char c : b64) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  ASSERT_EQ(vardec::certs::GetCertBase64(engine_, cert, &out, 1), 0);
  EXPECT_EQ(Utf8(out), crlf);

  // Validity in Prague time, formatted by date(1) from openssl's dates.
  testing_support::ProcessOptions prague;
  prague.environment = {{"TZ", "Europe/Prague"}};
  for (int which : {0, 1}) {
    SCOPED_TRACE(which);
    std::string date =
        Trim(Openssl({"x509", "-in", Pem(), "-noout", which == 0 ? "-startdate" : "-enddate"}));
    // Drops the "notBefore=" or "notAfter=" prefix, leaving the date for date -d.
    date = date.substr(date.find('=') + 1);
    const std::string local =
        Trim(testing_support::RunProcess({"date", "-d", date, "+%Y-%m-%d %H:%M:%S"}, prague).out);
    ASSERT_EQ(vardec::certs::GetCertValidityTime(engine_, cert, &out, 1, which), 0);
    // The module writes the hour without padding rules of its own: %02d, as date does.
    EXPECT_EQ(Utf8(out), local);
  }

  // Name strings and the identification string.
  ASSERT_EQ(vardec::certs::GetCertNameString(engine_, cert, &out, 1, 3, 1), 0);
  // Kind 3 on the subject: short attribute names with values.
  EXPECT_EQ(Utf8(out), "C=CZ, O=Zkušební s.r.o., CN=Jan Novák, E=subject@example.com");
  ASSERT_EQ(vardec::certs::GetCertNameString(engine_, cert, &out, 1, 1, 0), 0);
  // Kind 1 on the issuer: values only.
  EXPECT_EQ(Utf8(out), "CZ, Zkušební s.r.o., Zkušební vydávající CA");
  ASSERT_EQ(vardec::certs::GetCertNameString(engine_, cert, &out, 1, 2, 0), 0);
  // Kind 2 on the issuer: dotted OIDs as attribute types.
  EXPECT_EQ(Utf8(out), "2.5.4.6=CZ, 2.5.4.10=Zkušební s.r.o., 2.5.4.3=Zkušební vydávající CA");
  std::string end = Trim(Openssl({"x509", "-in", Pem(), "-noout", "-enddate"}));
  testing_support::ProcessOptions utc;
  utc.environment = {{"TZ", "UTC"}};
  // The identification string carries NotAfter's UTC date, so date runs with TZ=UTC.
  const std::string end_day = Trim(
      testing_support::RunProcess({"date", "-d", end.substr(end.find('=') + 1), "+%Y-%m-%d"}, utc)
          .out);
  // Kind 0 is none of 1..3, so it yields the identification string.
  ASSERT_EQ(vardec::certs::GetCertNameString(engine_, cert, &out, 1, 0, 1), 0);
  EXPECT_EQ(Utf8(out), "Jan Novák [" + end_day + "][008A01](Zkušební vydávající CA)");
  DWORD size = 0;
  ASSERT_TRUE(GetCertIdString(cert.get(), nullptr, &size));
  // Sizes in ANSI bytes: 9 + 22 + 6 characters, plus 18.
  EXPECT_EQ(size, 9u + 22u + 6u + 18u);
  // One byte short: GetCertIdString fails and reports the size needed.
  std::string small(size - 1, '\0');
  DWORD small_size = size - 1;
  EXPECT_FALSE(GetCertIdString(cert.get(), small.data(), &small_size));
  EXPECT_EQ(small_size, size);
}

TEST_F(CertTextTest, IdentificationStringAndLocalTimeOfAFixedEnd) {
  // NotAfter 2024-03-05 23:30:00 UTC: the UTC date in the identification string, the next day
  // in Prague (UTC+1 in March).
  const auto folder = testing_support::MakeTempDir();
  // The folder is removed right after, so the certificate must not need its files later.
  CertContextRef cert =
      certs_testing::MadeCert(folder, "fixed", "/CN=Jan Novák", "1A2B", 0, "", "20240305233000Z");
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(cert);
  std::u16string out;
  ASSERT_EQ(vardec::certs::GetCertNameString(engine_, cert, &out, 1, 0, 1), 0);
  // Serial 1A2B keeps no leading 00, since the top bit of 1A is clear.
  EXPECT_EQ(Utf8(out), "Jan Novák [2024-03-05][1A2B](Zkušební vydávající CA)");
  ASSERT_EQ(vardec::certs::GetCertValidityTime(engine_, cert, &out, 1, 1), 0);
  // 23:30 UTC plus Prague's one hour crosses midnight into the next day.
  EXPECT_EQ(Utf8(out), "2024-03-06 00:30:00");
  ASSERT_EQ(vardec::certs::GetCertValidityTime(engine_, cert, &out, 1, 0), 0);
  // NotBefore shown in Prague winter time, one hour ahead of UTC.
  EXPECT_EQ(Utf8(out), "2020-01-01 01:00:00");
  // No e-mail anywhere.
  EXPECT_EQ(vardec::certs::GetCertEmail(engine_, cert, &out, 1), 3022);
}

TEST_F(CertTextTest, AbsentCertificatesGiveTheRoleNumber) {
  const struct {
    DWORD role;
    LONG number;
  } kRows[] = {{1, 3011}, {2, 3012}, {4, 3013}, {8, 3030}, {16, 6}, {0, 6}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.role);
    // Failing getters must not touch *out, so it keeps this marker.
    std::u16string out = u"unchanged";
    EXPECT_EQ(vardec::certs::GetCertSubjectCN(engine_, nullptr, &out, row.role), row.number);
    EXPECT_EQ(vardec::certs::GetCertSerialHex(engine_, nullptr, &out, row.role), row.number);
    EXPECT_EQ(vardec::certs::GetCertNameString(engine_, nullptr, &out, row.role, 0, 1), row.number);
    // Each getter records its number, so the last call leaves it in the engine.
    EXPECT_EQ(engine_.LastErrorNumber(), row.number);
    EXPECT_EQ(out, u"unchanged");
  }
}

TEST(BytesToHexTest, FlagsGroupsAndSizes) {
  const BYTE k123[] = {1, 2, 3};
  const BYTE k5[] = {0x01, 0x23, 0x45, 0x67, 0x89};
  const struct {
    const char* what;
    const BYTE* bytes;
    DWORD count;
    DWORD flags;
    const char* text;
  } kRows[] = {
      {"defaults: groups of two bytes, a blank between", k123, 3, 0, "0102 03"},
      {"five bytes, defaults", k5, 5, 0, "0123 4567 89"},
      {"lower case, group size 1, 0x before each", k123, 3, 1 | 4 | 8 | (1 << 16),
       "0x01 0x02 0x03"},
      {"colon separator, group size 1", k123, 3, 2 | 4 | (1 << 16) | (':' << 24), "01:02:03"},
      {"one group, reversed", k123, 3, 4 | 16, "030201"},
      {"serial form (flags 20)", k5, 5, 20, "8967452301"},
      {"lower-case letters", k5, 5, 1 | 4, "0123456789"},
      {"group of 4 and a prefix", k5, 5, 4 | 8 | (4 << 16), "0x01234567 0x89"},
      {"no bytes: the empty text", k5, 0, 0, ""},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    DWORD size = 0;
    EXPECT_EQ(BytesToHex(row.bytes, row.count, nullptr, &size, row.flags), nullptr);
    EXPECT_EQ(size, std::strlen(row.text) + 1);  // the size formula counts exactly the text
    // Filled with 0x7f, so a missing terminator would show in the comparison.
    std::string buffer(size, '\x7f');
    DWORD have = size;
    ASSERT_NE(BytesToHex(row.bytes, row.count, buffer.data(), &have, row.flags), nullptr);
    EXPECT_STREQ(buffer.c_str(), row.text);
    DWORD too_small = size - 1;
    // A size of 1 cannot shrink to a separate too-small case, so empty input skips this check.
    if (size > 1) {
      EXPECT_EQ(BytesToHex(row.bytes, row.count, buffer.data(), &too_small, row.flags), nullptr);
      EXPECT_EQ(too_small, size);
    }
  }
}

TEST(HexToDecTest, AgainstPython) {
  testing_support::ScopedUserState state;
  CCryptoContext engine;
  const struct {
    const char* what;
    std::u16string hex;
  } kRows[] = {
      {"FF", u"FF"},
      {"0100", u"0100"},
      {"0x1F: the x dropped, odd digits", u"0x1F"},
      {"blanks and colons between pairs", u"01 a2:FF"},
      {"20 bytes", u"7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
      {"leading zero bytes", u"0000000000000001"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    std::string digits;
    // Python gets only the hex digits HexToDec keeps: "0x1F" becomes "01F".
    for (char16_t c : row.hex) {
      if (std::isxdigit(static_cast<int>(c))) digits.push_back(static_cast<char>(c));
    }
    const std::string want =
        Trim(testing_support::RunProcess(
                 {"python3", "-c", "import sys; print(int(sys.argv[1], 16))", digits})
                 .out);
    std::u16string out;
    ASSERT_EQ(vardec::certs::HexToDec(engine, row.hex, &out), 0);
    EXPECT_EQ(Utf8(out), want);
  }
  std::u16string out;
  // No hex digit at all converts zero bytes, giving "0" and success.
  EXPECT_EQ(vardec::certs::HexToDec(engine, u"xyz", &out), 0);
  EXPECT_EQ(out, u"0");
  EXPECT_EQ(vardec::certs::HexToDec(engine, u"", &out), 30);
  EXPECT_EQ(engine.LastErrorNumber(), 30);
  // No ANSI form: the default character takes its place and is dropped as a non-digit.
  EXPECT_EQ(vardec::certs::HexToDec(engine, u"\u65e5", &out), 0);
  EXPECT_EQ(out, u"0");
}

TEST(HexToBytesTest, CountsCleansAndConverts) {
  std::string text = "01:a2 FF";
  DWORD count = 0;
  ASSERT_TRUE(HexToBytes(&text, nullptr, &count, false));
  EXPECT_EQ(text, "01a2FF");
  EXPECT_EQ(count, 3u);
  BYTE forward[3];
  ASSERT_TRUE(HexToBytes(&text, forward, &count, false));
  EXPECT_EQ(std::vector<BYTE>(forward, forward + 3), (std::vector<BYTE>{0x01, 0xA2, 0xFF}));
  BYTE reverse[3];
  ASSERT_TRUE(HexToBytes(&text, reverse, &count, true));
  EXPECT_EQ(std::vector<BYTE>(reverse, reverse + 3), (std::vector<BYTE>{0xFF, 0xA2, 0x01}));
  // A text that was not cleaned, or a count that does not fit, is refused.
  std::string dirty = "0g";
  DWORD one = 1;
  BYTE b;
  // Without the cleaning call the 'g' reaches the digit conversion and fails.
  EXPECT_FALSE(HexToBytes(&dirty, &b, &one, false));
  DWORD wrong = 2;
  // Six digits make 3 bytes, which do not fit a count of 2.
  EXPECT_FALSE(HexToBytes(&text, forward, &wrong, false));
}

TEST(RdnValueTest, FirstRelativeNameThatHoldsTheTypeAndTheLastValueInIt) {
  // O=Org, CN=First + CN=Second, CN=Later
  platform::crypt::X509NamePtr name(X509_NAME_new());
  // Set 0 after the last entry opens a new relative name; set -1 adds the entry to the previous
  // one.
  auto add = [&](const char* oid, const char* value, int set) {
    X509_NAME_add_entry_by_txt(name.get(), oid, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(value), -1, -1, set);
  };
  add("2.5.4.10", "Org", 0);
  add("2.5.4.3", "First", 0);
  add("2.5.4.3", "Druhý", -1);
  add("2.5.4.3", "Later", 0);
  const std::vector<unsigned char> encoded = platform::crypt::ToDer(i2d_X509_NAME, name.get());
  ASSERT_FALSE(encoded.empty());
  const unsigned char* der = encoded.data();
  const int n = static_cast<int>(encoded.size());
  const DWORD length = GetRdnValueW(der, n, kOidCommonName, nullptr, 0);
  // The first relative name holding a CN has First and Druhý; the last wins, 5 characters, and
  // Later in the next relative name is never reached.
  ASSERT_EQ(length, 5u);
  std::u16string value(length, u'\0');
  // Length 5 leaves no room for a terminator, so only the five characters are written.
  EXPECT_EQ(GetRdnValueW(der, n, kOidCommonName, value.data(), length), 5u);
  EXPECT_EQ(Utf8(value), "Druhý");
  EXPECT_EQ(GetRdnValueW(der, n, "2.5.4.6", nullptr, 0), 0u);       // no such attribute
  // The first 3 octets of the encoding do not decode as a name.
  EXPECT_EQ(GetRdnValueW(der, 3, kOidCommonName, nullptr, 0), 0u);  // not a name
}

TEST(BytesToDecimalTest, NumbersAndZero) {
  const struct {
    std::vector<BYTE> bytes;
    const char* text;
  } kRows[] = {
      {{}, "0"},              // no bytes
      {{0, 0}, "0"},          // all zero
      {{0xFF}, "255"},        // one byte
      {{0x01, 0x00}, "256"},  // carries into the next digit
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "18446744073709551615"},  // 2^64 - 1
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.text);
    std::string out;
    ASSERT_EQ(BytesToDecimal(row.bytes.data(), static_cast<DWORD>(row.bytes.size()), &out), 0);
    EXPECT_EQ(out, row.text);
  }
}

}  // namespace
