// Texts of message numbers and additional information in the three languages, the formatted
// messages, and the eight LastError members.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <cstring>
#include <cstdlib>
#include <ctime>
#include <string>

#include "crypto/engine/cert_from_x509.h"
#include "crypto/engine/crypto_context.h"
#include "tests/support/scoped_user_state.h"

namespace {

// A UTC calendar time as a FILETIME, computed from the POSIX epoch.
FILETIME Utc(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(timegm(&tm)) + 11644473600ull) * 10000000ull;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// A certificate object that carries only an end of validity.
CertContextRef CertNotAfter(const char* generalized_time) {
  X509* x = X509_new();
  ASN1_TIME_set_string(X509_getm_notAfter(x), generalized_time);
  return CertContextFromX509(x);
}

// A stand-in time stamp: a generation time and a signer certificate.
class FakeStamp final : public TimeStampObject {
 public:
  FakeStamp(std::optional<FILETIME> time, CertContextRef signer)
      : time_(time), signer_(std::move(signer)) {}
  bool GenerationTime(FILETIME* out) const override {
    if (!time_) return false;
    *out = *time_;
    return true;
  }
  const platform::crypt::CertContext* SignerCert() const override { return signer_.get(); }

 private:
  std::optional<FILETIME> time_;
  CertContextRef signer_;
};
OwnedTimeStamp Stamp(std::optional<FILETIME> time, CertContextRef signer = nullptr) {
  return OwnedTimeStamp(std::make_unique<FakeStamp>(time, std::move(signer)));
}

class ErrorTextTest : public testing::Test {
 protected:
  // The dates of message 4006 are local time: Prague's rules, whatever the machine's zone.
  static void SetUpTestSuite() {
    setenv("TZ", "Europe/Prague", 1);
    tzset();
  }
  testing_support::ScopedUserState state_;
  CCryptoContext e_;
};

TEST_F(ErrorTextTest, SuccessInEachLanguage) {
  struct Row {
    SHORT language;
    const char16_t* text;
    const char16_t* info;
  };
  const Row kRows[] = {
      {0, u"Akce proběhla bez chyb.", u"Dodatečná informace chyby není k dispozici."},
      {1, u"Akcia prebehla bez chýb.", u"Dodatočná informácia o chybe nie je k dispozícii."},
      {2, u"Completed successfully.", u"No additional error information is available."},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.language);
    e_.SetCfgLanguageNumber(row.language);
    std::u16string text;
    EXPECT_EQ(e_.LastErrorStr(&text), 0);
    EXPECT_EQ(text, row.text);
    EXPECT_EQ(e_.LastErrorInfoStr(&text), 0);
    EXPECT_EQ(text, row.info);
  }
}

TEST_F(ErrorTextTest, IndexMessagesShowTheHighestValidIndex) {
  ASSERT_EQ(e_.SetCfgCertSenderSignatureNumber(3), 0);
  EXPECT_EQ(e_.SetCfgCertSenderSignatureIdx(5), 3027);
  std::u16string text;
  EXPECT_EQ(e_.LastErrorStr(&text), 3027);
  EXPECT_EQ(text, u"Index podepisovacího certifikátu odesílatele musí být v rozsahu [0, 2].");
  EXPECT_EQ(e_.lastError.GetNumber(), 3027);  // reading the text changes nothing

  EXPECT_EQ(e_.SetCfgCertReceiverKeyExchangeIdx(1), 3028);
  e_.LastErrorStr(&text);
  EXPECT_EQ(text, u"Index šifrovacího certifikátu příjemce musí být v rozsahu [0, 0].");

  e_.SetCfgLanguageNumber(2);
  EXPECT_EQ(e_.ErrorText(7009, 0), u"The archival time stamp index must be in range [0, 0].");
  for (int i = 0; i < 3; ++i) e_.CurrentSlot().archivalTimeStamps.push_back(Stamp(std::nullopt));
  EXPECT_EQ(e_.ErrorText(7009, 0), u"The archival time stamp index must be in range [0, 2].");
  e_.SetCfgLanguageNumber(1);
  EXPECT_EQ(e_.ErrorText(3027, 0), u"Index podpisového certifikátu odosielateľa musí byť v rozsahu [0, 2].");
}

TEST_F(ErrorTextTest, AdditionalInformation) {
  struct Row {
    SHORT language;
    LONG number, info;
    const char16_t* text;
  };
  const Row kRows[] = {
      {0, 7500, 404, u"Stavový kód protokolu HTTP číslo: 404, 0x194."},
      {2, 7500, 404, u"HTTP status code number: 404, 0x194."},
      // 28: the code, then the platform's text of it in the configured language, or "." when
      // the platform has none.
      {0, 28, 5, u"Chyba operačního systému číslo: 5, 0x5 - Přístup byl odepřen."},
      {1, 28, 86, u"Chyba operačného systému číslo: 86, 0x56 - Zadané heslo nie je správne."},
      {2, 28, static_cast<LONG>(0x80070005), u"Operating system error number: 2147942405, 0x80070005."},
      // 501 with the key layer's code says why the key did not open; without one, nothing.
      {2, 501, static_cast<LONG>(0x80090022),
       u"Operating system error number: 2148073506, 0x80090022 - The key needs its passphrase or "
       u"PIN, and no dialog can be shown to ask for it (there is no display)."},
      {0, 501, 0, u"Dodatečná informace chyby není k dispozici."},
      {0, 1014, 1512, u"Časové razítko digitálního podpisu."},  // info names a message
      {1, 1014, 1513, u"Archívna časová pečiatka digitálneho podpisu."},
      {2, 13, 0, u"No additional error information is available."},
      {0, 13, 77, u""},  // an info without a text gives no text
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(testing::Message() << row.number << "/" << row.info);
    e_.SetCfgLanguageNumber(row.language);
    e_.lastError.Set(row.number, row.info);
    std::u16string text;
    EXPECT_EQ(e_.LastErrorInfoStr(&text), row.info);
    EXPECT_EQ(text, row.text);
    EXPECT_EQ(e_.LastErrorInfoNumber(), row.info);
    EXPECT_EQ(e_.LastErrorNumber(), row.number);
  }
}

TEST_F(ErrorTextTest, RevocationListDatesFollowTheObjectConcerned) {
  // Local time of Prague: CET (+1) in winter, CEST (+2) in summer.
  e_.validationTime = Utc(2020, 2, 2, 2, 2, 2);    // 2020-02-02 03:02:02 local
  e_.operationTime = Utc(2021, 3, 3, 3, 3, 3);     // 2021-03-03 04:03:03 local
  auto text = [&](const char* first, const char* second) {
    return u"Seznam zneplatněných certifikátů nesmí mít začátek platnosti po " +
           std::u16string(first, first + std::strlen(first)) + u" a příští aktualizaci před " +
           std::u16string(second, second + std::strlen(second)) + u".";
  };
  CSignatureSlot& slot = e_.CurrentSlot();
  // The signature: nothing known yet, both dates fall back to the validation time.
  EXPECT_EQ(e_.ErrorText(4006, 0), text("2020-02-02 03:02:02", "2020-02-02 03:02:02"));
  slot.signingCert = CertNotAfter("20300101120000Z");
  slot.signatureTimeStamp =
      Stamp(Utc(2024, 7, 1, 10, 0, 0), CertNotAfter("20310601000000Z"));
  EXPECT_EQ(e_.ErrorText(4006, 0), text("2030-01-01 13:00:00", "2024-07-01 12:00:00"));
  // The signature time stamp: its signer's end, and the first archive time stamp (missing).
  EXPECT_EQ(e_.ErrorText(4006, 1512), text("2031-06-01 02:00:00", "2021-03-03 04:03:03"));
  slot.archivalTimeStamps.push_back(
      Stamp(Utc(2025, 1, 10, 8, 0, 0), CertNotAfter("20330101000000Z")));
  slot.archivalTimeStamps.push_back(Stamp(Utc(2026, 8, 1, 0, 30, 0)));
  EXPECT_EQ(e_.ErrorText(4006, 1512), text("2031-06-01 02:00:00", "2025-01-10 09:00:00"));
  // An archive time stamp: its signer's end and the next archive time stamp's time.
  EXPECT_EQ(e_.ErrorText(4006, 1513), text("2033-01-01 01:00:00", "2026-08-01 02:30:00"));
  // The last archive time stamp has no successor and no signer: the operation time for both.
  slot.currentArchival = 1;
  EXPECT_EQ(e_.ErrorText(4006, 1513), text("2021-03-03 04:03:03", "2021-03-03 04:03:03"));
}

TEST_F(ErrorTextTest, SignatureMembersWithoutARecordReport36) {
  std::u16string text;
  e_.lastError.Set(13, 4);
  EXPECT_EQ(e_.LastErrorSignatureNumber(), 36);
  EXPECT_EQ(e_.LastErrorNumber(), 36);
  EXPECT_EQ(e_.LastErrorInfoNumber(), 0);
  EXPECT_EQ(e_.LastErrorSignatureInfoNumber(), 0);
  EXPECT_EQ(e_.LastErrorNumber(), 36);
  EXPECT_EQ(e_.LastErrorSignatureStr(&text), 36);
  EXPECT_EQ(text, u"Poslední chyba podpisu není nastavena.");
  EXPECT_EQ(e_.LastErrorSignatureInfoStr(&text), 0);
  EXPECT_EQ(text, u"Dodatečná informace chyby není k dispozici.");
  EXPECT_EQ(e_.LastErrorNumber(), 36);
}

TEST_F(ErrorTextTest, SignatureMembersReadTheCurrentSlotsRecord) {
  ASSERT_EQ(e_.SetCfgCertSenderSignatureNumber(2), 0);
  e_.signatureSlots[1].signatureError = std::make_unique<CLastError>();
  e_.signatureSlots[1].signatureError->Set(1014, 1512);
  ASSERT_EQ(e_.SetCfgCertSenderSignatureIdx(1), 0);
  e_.SetCfgLanguageNumber(2);
  e_.lastError.Set(13, 4);
  std::u16string text;
  EXPECT_EQ(e_.LastErrorSignatureNumber(), 1014);
  EXPECT_EQ(e_.LastErrorNumber(), 0);  // cleared
  EXPECT_EQ(e_.LastErrorSignatureInfoNumber(), 1512);
  EXPECT_EQ(e_.LastErrorSignatureStr(&text), 1014);
  EXPECT_EQ(text, u"The digital signature of the message was not verified.");
  EXPECT_EQ(e_.LastErrorSignatureInfoStr(&text), 1512);
  EXPECT_EQ(text, u"Signature time stamp.");
  EXPECT_EQ(e_.LastErrorNumber(), 0);
}

}  // namespace
