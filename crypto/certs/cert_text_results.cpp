// The certificate texts handed to callers, HexToDec and BytesToHexText.
#include "crypto/certs/cert_text_results.h"

#include <openssl/x509.h>

#include <ctime>
#include <new>

#include "crypto/certs/cert_codec.h"
#include "crypto/certs/cert_roles.h"
#include "crypto/certs/cert_text.h"
#include "crypto/certs/error_record.h"
#include "crypto/engine/ansi_text.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/crypt/name_string.h"
#include "platform/text/code_page.h"

namespace vardec::certs {

namespace {

// MissingCertNumber: the number for an absent certificate of `role`.
LONG MissingCertNumber(DWORD role) {
  // Roles 1, 2, 4 and 8 each have their own number; any other role gives kMsgInternalError.
  switch (role) {
    case vdCertSenderSignature:
      return kMsgSenderSignatureCertNotSet;
    case vdCertSenderKeyExchange:
      return kMsgSenderKeyExchangeCertNotSet;
    case vdCertReceiverKeyExchange:
      return kMsgReceiverKeyExchangeCertNotSet;
    case vdCertTimeStampSignature:
      return kMsgTimeStampSignatureCertNotSet;
    default:
      return kMsgInternalError;
  }
}

// Every text handed to callers in this file goes through this ANSI-to-UTF-16 conversion.
std::u16string FromAnsi(const std::string& ansi) { return platform::text::ToUtf16(ansi, CP_ACP); }

// CommonName: the CN of `name` as ANSI text; its size with the zero.
DWORD CommonName(const X509_NAME* name, std::string* out) {
  // A size query first; the writing call must report the same size, otherwise the name counts as
  // having no common name.
  const DWORD size = GetNameRdnValueA(name, kOidCommonName, nullptr, 0);
  if (size == 0) return 0;
  std::string text(size, '\0');
  if (GetNameRdnValueA(name, kOidCommonName, text.data(), size) != size) return 0;
  // The size counts the zero, which the string drops.
  text.resize(size - 1);
  *out = std::move(text);
  // 0 when there is no common name, 1 when it is empty; callers treat both as unknown.
  return size;
}

bool AsnTimeToFileTime(const ASN1_TIME* t, FILETIME* out) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) return false;
  // timegm reads the broken-down time as UTC, the form ASN1_TIME_to_tm fills in.
  const long long seconds = static_cast<long long>(timegm(&tm));
  // Unix seconds plus the seconds from 1601 to 1970, counted in 100-nanosecond ticks, give the
  // FILETIME value: 0 seconds gives 116444736000000000.
  const long long ticks = (seconds + 11644473600LL) * 10000000LL;
  // Times before 1601 have no FILETIME form.
  if (ticks < 0) return false;
  // The 64-bit tick count is split into its low and high 32-bit halves.
  out->dwLowDateTime = static_cast<DWORD>(static_cast<unsigned long long>(ticks));
  out->dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(ticks) >> 32);
  return true;
}

}  // namespace

LONG IssuerCommonName(const X509_NAME* issuer, std::u16string* out) {
  std::string cn;
  // CommonName leaves cn empty when there is none, so *out is emptied as well.
  const DWORD size = CommonName(issuer, &cn);
  *out = FromAnsi(cn);
  // An empty (or absent) common name counts as none; its text is handed out all the same.
  return size < 2 ? kMsgCertIssuerUnknown : kMsgSuccess;
}

LONG GetCertIssuerCN(CCryptoContext& engine, const CertContextRef& cert, std::u16string* out,
                     DWORD role) {
  // The number goes through Record, which leaves it in the engine's error record and hands it
  // back.
  if (!cert) return Record(engine, MissingCertNumber(role));
  return Record(engine, IssuerCommonName(X509_get_issuer_name(cert->x509()), out));
}

LONG GetCertSubjectCN(CCryptoContext& engine, const CertContextRef& cert, std::u16string* out,
                      DWORD role) {
  if (!cert) return Record(engine, MissingCertNumber(role));
  std::string cn;
  const DWORD size = CommonName(X509_get_subject_name(cert->x509()), &cn);
  *out = FromAnsi(cn);
  return Record(engine, size < 2 ? kMsgCertSubjectUnknown : kMsgSuccess);
}

LONG GetCertValidityTime(CCryptoContext& engine, const CertContextRef& cert, std::u16string* out,
                         DWORD role, int which) {
  if (!cert) return Record(engine, MissingCertNumber(role));
  FILETIME ft{};
  std::string text;
  // which 0 picks NotBefore; any other value picks NotAfter.
  const ASN1_TIME* t =
      which == 0 ? X509_get0_notBefore(cert->x509()) : X509_get0_notAfter(cert->x509());
  // Either conversion failing gives kMsgInternalError and leaves *out as it was.
  if (!AsnTimeToFileTime(t, &ft) || !CCryptoContext::FormatFileTimeLocal(ft, &text))
    return Record(engine, kMsgInternalError);
  *out = FromAnsi(text);
  return Record(engine, 0);
}

LONG GetCertBase64(CCryptoContext& engine, const CertContextRef& cert, std::u16string* out,
                   DWORD role) {
  if (!cert) return Record(engine, MissingCertNumber(role));
  std::string text;
  const LONG result = vardec::certs::EncodeCertBase64(cert->der(), &text);
  if (result != 0) return Record(engine, result);
  *out = FromAnsi(text);
  return Record(engine, 0);
}

LONG GetCertSerialHex(CCryptoContext& engine, const CertContextRef& cert, std::u16string* out,
                      DWORD role) {
  // The record is cleared first, and success returns 0 without Record, so success leaves the
  // record clear.
  engine.lastError.Clear();
  if (!cert) return Record(engine, MissingCertNumber(role));
  const std::vector<BYTE> serial = CertSerialLittleEndian(cert.get());
  DWORD size = 0;
  // Flags 0x14: one group with the bytes reversed, so the little-endian serial prints most
  // significant first.
  BytesToHex(serial.data(), static_cast<DWORD>(serial.size()), nullptr, &size, 0x14);
  std::string text(size, '\0');
  // An empty serial counts as a conversion error even though its size query succeeded.
  if (serial.empty() || BytesToHex(serial.data(), static_cast<DWORD>(serial.size()), text.data(),
                                   &size, 0x14) == nullptr) {
    return Record(engine, kMsgHexConversionError);
  }
  text.resize(size - 1);
  *out = FromAnsi(text);
  return 0;
}

LONG GetCertNameString(CCryptoContext& engine, const CertContextRef& cert, std::u16string* out,
                       DWORD role, int kind, int subject) {
  if (!cert) return Record(engine, MissingCertNumber(role));
  // Kinds 1..3 go to the platform's name formatting; every other kind builds the identification
  // string.
  if (kind >= 1 && kind <= 3) {
    const X509_NAME* name =
        subject ? X509_get_subject_name(cert->x509()) : X509_get_issuer_name(cert->x509());
    auto text = platform::crypt::NameToString(name, static_cast<DWORD>(kind));
    // No formatted text counts as an unknown subject or issuer, chosen by subject.
    if (!text) return Record(engine, subject ? kMsgCertSubjectUnknown : kMsgCertIssuerUnknown);
    // The platform's conversion hands out ANSI text; the caller gets it back as Unicode.
    *out = FromAnsi(platform::text::FromUtf16(*text, CP_ACP));
    return Record(engine, 0);
  }
  DWORD size = 0;
  // Size query first; the string then holds the text with its zero, which resize drops.
  if (!GetCertIdString(cert.get(), nullptr, &size)) return Record(engine, kMsgCertIdStringFailed);
  std::string text(size, '\0');
  if (!GetCertIdString(cert.get(), text.data(), &size))
    return Record(engine, kMsgCertIdStringFailed);
  text.resize(size - 1);
  *out = FromAnsi(text);
  return Record(engine, 0);
}

LONG GetCertEmail(CCryptoContext& engine, const CertContextRef& cert, std::u16string* out,
                  DWORD role) {
  if (!cert) return Record(engine, MissingCertNumber(role));
  // An absent or empty address gives kMsgCertEmailUnknown.
  auto email = platform::crypt::CertEmailName(cert->x509());
  if (!email || email->empty()) return Record(engine, kMsgCertEmailUnknown);
  *out = FromAnsi(platform::text::FromUtf16(*email, CP_ACP));
  return Record(engine, 0);
}

LONG HexToDec(CCryptoContext& engine, std::u16string_view hex, std::u16string* out) {
  if (hex.empty()) return Record(engine, kMsgEmptyString);
  // As the ANSI call converts it: a character the code page lacks becomes the default
  // character, which is no hex digit and is dropped with the other non-digits.
  std::string text;
  if (LONG result = vardec::ToAnsiText(hex, &text)) return Record(engine, result);
  DWORD count = 0;
  // The size query cleans text to its hex digits and sets count to half of them rounded up; no
  // digits give count 0.
  HexToBytes(&text, nullptr, &count, false);
  std::vector<BYTE> bytes;
  // A huge count can make resize throw; that is reported as out of memory.
  try {
    bytes.resize(count);
  } catch (const std::bad_alloc&) {
    return Record(engine, kMsgOutOfMemory);
  }
  // Count 0 converts nothing and succeeds, so BytesToDecimal then yields "0".
  if (!HexToBytes(&text, bytes.data(), &count, false))
    return Record(engine, kMsgStringConversionError);
  std::string decimal;
  const LONG result = BytesToDecimal(bytes.data(), count, &decimal);
  if (result != 0) return Record(engine, result);
  *out = FromAnsi(decimal);
  return Record(engine, 0);
}

LONG BytesToHexText(const BYTE* data, DWORD length, std::string* text, DWORD flags) {
  // The output must start empty; a null or filled string gives kMsgInternalError.
  if (text == nullptr || !text->empty()) return kMsgInternalError;
  DWORD size = 0;
  // The size query always sets size, at least 1 for the zero, so out holds the text plus its zero.
  BytesToHex(data, length, nullptr, &size, flags);
  try {
    std::string out(size, '\0');
    if (BytesToHex(data, length, out.data(), &size, flags) == nullptr)
      return kMsgHexConversionError;
    out.resize(size - 1);
    *text = std::move(out);
  } catch (const std::bad_alloc&) {
    return kMsgOutOfMemory;
  }
  return 0;
}

}  // namespace vardec::certs
