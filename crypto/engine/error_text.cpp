// The texts of message numbers and of their additional information in the configured language,
// and the eight LastError members.
#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <ctime>

#include "crypto/engine/crypto_context.h"
#include "crypto/engine/message_table.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/text_format.h"
#include "platform/sys/file_time.h"
#include "platform/sys/system_message.h"
#include "platform/text/code_page.h"

namespace {

// NotAfterOf: the end of validity of `cert` as a UTC FILETIME; false without a certificate.
bool NotAfterOf(const platform::crypt::CertContext* cert, FILETIME* out) {
  // No certificate gives false, and the caller then uses its fallback time.
  if (cert == nullptr) return false;
  std::tm tm{};
  // A notAfter that OpenSSL cannot convert also gives false.
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert->x509()), &tm) != 1) return false;
  SYSTEMTIME st{};
  // struct tm counts years from 1900 and months from 0, while SYSTEMTIME uses the full year and
  // months from 1; milliseconds stay 0.
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  st.wSecond = static_cast<WORD>(tm.tm_sec);
  return SystemTimeToFileTime(&st, out) != FALSE;
}

std::u16string Resource(int id) {
  std::u16string text;
  LoadLangString(static_cast<UINT>(id), &text);
  return text;
}

}  // namespace

std::u16string CCryptoContext::FormatErrorText(LONG number, LONG info) {
  // The texts of each language lie one kLanguageBlock apart, so language n reads number plus n
  // blocks.
  const int block = vardec::kLanguageBlock * CfgLanguageNumber;
  const std::u16string format = Resource(number + block);
  // A number with no text in this language returns the empty string unformatted.
  if (format.empty()) return format;
  const CSignatureSlot& slot = CurrentSlot();
  switch (number) {
    case kMsgSenderSignatureIndexOutOfRange:
      // The text receives the count minus one.
      return vardec::FormatText(format, static_cast<int>(signatureSlots.size()) - 1);
    case kMsgReceiverKeyExchangeIndexOutOfRange:
      return vardec::FormatText(format, static_cast<int>(receiverCerts.size()) - 1);
    case kMsgArchiveTimeStampIndexOutOfRange: {
      const int count = static_cast<int>(slot.archivalTimeStamps.size());
      // An empty list reports 0 rather than -1.
      return vardec::FormatText(format, count == 0 ? 0 : count - 1);
    }
    default:
      break;
  }
  // 4006: the two dates that the CRL had to respect, chosen by the object the error concerns.
  FILETIME first{};
  FILETIME second{};
  bool have_first = false;
  bool have_second = false;
  // Each missing date falls back to validationTime, or to operationTime in the two time-stamp
  // cases.
  FILETIME fallback = validationTime;
  if (info == kMsgInfoSignatureTimeStamp) {
    // For the signature time stamp: its signer certificate's end of validity, and the generation
    // time of the first archival time stamp.
    have_first = NotAfterOf(slot.signatureTimeStamp.SignerCert(), &first);
    have_second = !slot.archivalTimeStamps.empty() &&
                  slot.archivalTimeStamps.front().GenerationTime(&second);
    fallback = operationTime;
  } else if (info == kMsgInfoArchiveTimeStamp) {
    const std::size_t i = static_cast<std::size_t>(slot.currentArchival);
    const auto& archives = slot.archivalTimeStamps;
    // For archival time stamp i: its signer's end of validity, and the generation time of archive
    // i + 1; either one falls back when its index is past the list.
    have_first = i < archives.size() && NotAfterOf(archives[i].SignerCert(), &first);
    have_second = i + 1 < archives.size() && archives[i + 1].GenerationTime(&second);
    fallback = operationTime;
  } else {
    // Any other info: the signing certificate's end of validity and the signature time stamp's
    // generation time.
    have_first = NotAfterOf(slot.signingCert.get(), &first);
    have_second = slot.signatureTimeStamp.GenerationTime(&second);
  }
  std::string first_text;
  std::string second_text;
  FormatFileTimeLocal(have_first ? first : fallback, &first_text);
  FormatFileTimeLocal(have_second ? second : fallback, &second_text);
  return vardec::FormatText(format, first_text.c_str(), second_text.c_str());
}

std::u16string CCryptoContext::ErrorText(LONG number, LONG info) {
  switch (number) {
    case kMsgSenderSignatureIndexOutOfRange:
    case kMsgReceiverKeyExchangeIndexOutOfRange:
    case kMsgCrlDatesOutOfRange:
    case kMsgArchiveTimeStampIndexOutOfRange:
      // Only these four texts have placeholders, and FormatErrorText fills them.
      return FormatErrorText(number, info);
    default:
      return Resource(number + vardec::kLanguageBlock * CfgLanguageNumber);
  }
}

std::u16string CCryptoContext::ErrorInfoText(LONG info, LONG number) {
  const int block = vardec::kLanguageBlock * CfgLanguageNumber;
  const unsigned code = static_cast<unsigned>(info);
  // A signing key that could not be opened carries the key layer's code, which says why (a
  // refused key file, wrong passphrases, no display to ask on): it is told as 28 tells its code.
  const bool system_code = number == kMsgOperatingSystemError ||
                           (number == kMsgSigningKeyUnusable && info != 0);
  // System codes and HTTP statuses get a label followed by the code in decimal and hex, so code 5
  // gives 5, 0x5.
  if (system_code || number == kMsgHttpError) {
    const LONG label = system_code ? kMsgInfoOperatingSystemError : kMsgInfoHttpStatus;
    std::u16string text = Resource(label + block);
    text += vardec::FormatText(u"%u, 0x%x", code, code);
    const char* system_text = system_code ? SystemErrorText(code) : nullptr;
    // HTTP statuses never get a system text, so their text always ends with a period.
    if (system_text == nullptr) return text + u".";
    return text + u" - " + platform::text::Utf8ToUtf16(system_text);
  }
  // Info 0 is told with kMsgInfoNone's text.
  return Resource((info == 0 ? kMsgInfoNone : info) + block);
}

const char* CCryptoContext::SystemErrorText(DWORD code) const {
  static constexpr WORD kLanguages[] = {platform::kLangIdCzech, platform::kLangIdSlovak,
                                        platform::kLangIdEnglish};
  // Languages 0, 1 and 2 map in order onto kLanguages; any other number, or a code with no text in
  // that language, falls back to the user's default language.
  const bool known = CfgLanguageNumber >= 0 && CfgLanguageNumber < 3;
  const char* text = known ? platform::SystemMessageText(code, kLanguages[CfgLanguageNumber])
                           : nullptr;
  return text != nullptr ? text : platform::SystemMessageText(code, platform::UserDefaultLangId());
}

LONG CCryptoContext::LastErrorNumber() { return lastError.GetNumber(); }

LONG CCryptoContext::LastErrorInfoNumber() { return lastError.GetInfo(); }

LONG CCryptoContext::LastErrorStr(std::u16string* out) {
  *out = ErrorText(lastError.GetNumber(), lastError.GetInfo());
  return lastError.GetNumber();
}

LONG CCryptoContext::LastErrorInfoStr(std::u16string* out) {
  *out = ErrorInfoText(lastError.GetInfo(), lastError.GetNumber());
  return lastError.GetInfo();
}

LONG CCryptoContext::LastErrorSignatureNumber() {
  // Clearing first leaves lastError reporting only this query's own outcome.
  lastError.Clear();
  const CLastError* record = CurrentSlot().signatureError.get();
  // A slot with no signature error records kMsgNoSignatureError and returns what Record returns.
  if (record == nullptr) return Record(kMsgNoSignatureError);
  return record->GetNumber();
}

LONG CCryptoContext::LastErrorSignatureInfoNumber() {
  lastError.Clear();
  const CLastError* record = CurrentSlot().signatureError.get();
  if (record == nullptr) {
    Record(kMsgNoSignatureError);
    // In the missing-record case the info is 0.
    return 0;
  }
  return record->GetInfo();
}

LONG CCryptoContext::LastErrorSignatureStr(std::u16string* out) {
  lastError.Clear();
  const CLastError* record = CurrentSlot().signatureError.get();
  if (record == nullptr) {
    *out = ErrorText(kMsgNoSignatureError, 0);
    return Record(kMsgNoSignatureError);
  }
  *out = ErrorText(record->GetNumber(), record->GetInfo());
  return record->GetNumber();
}

LONG CCryptoContext::LastErrorSignatureInfoStr(std::u16string* out) {
  lastError.Clear();
  const CLastError* record = CurrentSlot().signatureError.get();
  if (record == nullptr) {
    *out = ErrorInfoText(0, kMsgNoSignatureError);
    Record(kMsgNoSignatureError);
    return 0;
  }
  *out = ErrorInfoText(record->GetInfo(), record->GetNumber());
  return record->GetInfo();
}
