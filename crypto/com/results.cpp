// The results of the last operation as the face hands them out: the last message in the
// configured code page, its status bits, saving it, the digest algorithm of the current
// signature and the texts of the last certificates.
#include <openssl/asn1.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "asn1/asn_ess.h"
#include "crypto/com/palvex_ops.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/own_code_pages.h"
#include "platform/text/code_page.h"

namespace vardec::face {
namespace {

// The platform code pages of CfgCodePageNumber 1 to 5.
constexpr UINT kPlatformCodePages[] = {CP_ACP, CP_MACCP, CP_OEMCP, CP_UTF7, CP_UTF8};
constexpr LONG kBase64CodePage = 9;

LONG Record(LONG number) {
  Engine().lastError.Set(number, 0);
  return number;
}

// MessageAfterHeader: the last message's bytes, after the bundle header when CfgFileHeader is 1.
std::pair<const BYTE*, DWORD> MessageAfterHeader() {
  CCryptoContext& e = Engine();
  if (e.bundleHeaderEnd == -1) e.IsFileBundle();
  DWORD skip = 0;
  if (e.CfgFileHeader == 1 && e.bundleHeaderEnd > 0) {
    skip = static_cast<DWORD>(e.bundleHeaderEnd);
    if (skip > e.lastMessageLength) skip = e.lastMessageLength;
  }
  return {e.lastMessage.get() + skip, e.lastMessageLength - skip};
}

bool HaveMessage() {
  CCryptoContext& e = Engine();
  return e.lastMessage != nullptr && e.lastMessageLength != 0;
}

// ToBstr: a new BSTR of `text`, or 2 recorded.
LONG ToBstr(const std::u16string& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return Record(*out == nullptr ? 2 : 0);
}

}  // namespace

LONG LastMessageEncoded(BSTR* out) {
  *out = nullptr;
  if (!HaveMessage()) return 0;  // lastError stays as the previous call left it
  auto [bytes, length] = MessageAfterHeader();
  std::unique_ptr<char, CCryptoContext::FreeBytes> text;
  DWORD text_length = 0;
  LONG result = Engine().EncodeBase64(bytes, length, &text, &text_length);
  if (result != 0) return Record(result);
  std::u16string wide(text.get(), text.get() + (text_length > 0 ? text_length - 1 : 0));
  return ToBstr(wide, out);
}

LONG LastMessage(BSTR* out) {
  *out = nullptr;
  if (!HaveMessage()) return Record(0);
  const LONG code_page = Engine().CfgCodePageNumber;
  if (code_page == kBase64CodePage) return LastMessageEncoded(out);
  auto [bytes, length] = MessageAfterHeader();
  std::u16string text;
  if (code_page == 0) {
    // The bytes are the UTF-16 storage of the text; an odd last byte is dropped.
    text.resize(length / 2);
    std::memcpy(text.data(), bytes, text.size() * 2);
  } else if (code_page >= 1 && code_page <= 5) {
    if (length > 0x7FFFFFFF) return Record(1);
    const UINT cp = kPlatformCodePages[code_page - 1];
    const char* source = reinterpret_cast<const char*>(bytes);
    int needed = MultiByteToWideChar(cp, 0, source, static_cast<int>(length), nullptr, 0);
    if (needed <= 0) return Record(1);
    text.resize(static_cast<size_t>(needed));
    if (MultiByteToWideChar(cp, 0, source, static_cast<int>(length), text.data(), needed) <= 0) {
      return Record(1);
    }
  } else if (code_page >= 6 && code_page <= 8) {
    DWORD count = 0;
    if (!BytesToUnicode(code_page - 6, bytes, length, nullptr, &count)) return Record(1);
    text.resize(count);
    if (!BytesToUnicode(code_page - 6, bytes, length, text.data(), &count)) return Record(1);
    text.resize(count);
  } else {
    return Record(1);
  }
  return ToBstr(text, out);
}

LONG LastMessageStatus(SHORT* out) {
  *out = 0;
  CCryptoContext& e = Engine();
  if (HaveMessage()) {
    SHORT status = 0;
    if (e.IsLastMessageText()) status |= 2;
    if (e.IsFileBundle()) status |= 4;
    const DWORD header = e.bundleHeaderEnd > 0 ? static_cast<DWORD>(e.bundleHeaderEnd) : 0;
    if (e.lastMessageLength > header) status |= 1;
    *out = status;
  }
  e.lastError.Clear();
  return 0;
}

LONG SaveLastMessage(BSTR destination) {
  Engine().lastError.Clear();
  return Engine().SaveMessageOrUnpackBundle(View(destination));
}

LONG LastSignatureHashAlgorithmNumber(SHORT* out) {
  CSignatureSlot& slot = Engine().CurrentSlot();
  *out = slot.hashAlgorithm;
  return Record(slot.hashAlgorithm == 0 ? 42 : 0);
}

LONG LastSignatureHashAlgorithmOID(BSTR* out) {
  std::u16string text;
  LONG result = Engine().HashOidBstrFromNumber(Engine().CurrentSlot().hashAlgorithm, &text);
  return HandOut(Record(result), text, out);
}

LONG LastSignatureHashAlgorithmStr(BSTR* out) {
  std::u16string text;
  LONG result = Engine().HashNameFromNumber(Engine().CurrentSlot().hashAlgorithm, &text);
  return HandOut(Record(result), text, out);
}

// The authenticated attributes of the current signature.
namespace {

constexpr char kSigningCertificateOid[] = "1.2.840.113549.1.9.16.2.12";
constexpr char kSigningCertificateV2Oid[] = "1.2.840.113549.1.9.16.2.47";
constexpr char kSigningTimeOid[] = "1.2.840.113549.1.9.5";
constexpr char kSha256Oid[] = "2.16.840.1.101.3.4.2.1";

// FirstValue: the first value of attribute `oid`: 0 with it in *value, 1033 when the slot has no
// attributes, `missing` when the attribute or its value is absent.
LONG FirstValue(const char* oid, LONG missing, const std::vector<BYTE>** value) {
  const auto& attributes = Engine().CurrentSlot().authAttributes;
  if (!attributes) return 1033;
  for (const AuthAttribute& attribute : *attributes) {
    if (attribute.oid == oid && !attribute.values.empty()) {
      *value = &attribute.values.front();
      return 0;
    }
  }
  return missing;
}

// FirstCertId: the hash (and for version 2 the hash algorithm's OID) of the first certificate
// identifier of the signing-certificate attribute; 1034 when there is none.
LONG FirstCertId(bool v2, std::vector<BYTE>* hash, std::string* algorithm) {
  const std::vector<BYTE>* value = nullptr;
  LONG result = FirstValue(v2 ? kSigningCertificateV2Oid : kSigningCertificateOid, 1034, &value);
  if (result != 0) return result;
  const CAsnOctetString* cert_hash = nullptr;
  CAsnSigningCertificate v1_attribute;
  CAsnSigningCertificateV2 v2_attribute;
  if (v2) {
    if (DWORD e = v2_attribute.DecodeAt(value->data(), value->size(), 0, 0)) return e;
    if (v2_attribute.certs.elements.empty()) return 1034;
    const CAsnESSCertIDv2& id = v2_attribute.certs.elements.front();
    cert_hash = &id.certHash;
    const auto& text = id.hashAlgorithm.algorithm.text;
    *algorithm = text ? text.get() : kSha256Oid;  // absent means the DER default, SHA-256
  } else {
    if (DWORD e = v1_attribute.DecodeAt(value->data(), value->size(), 0, 0)) return e;
    if (v1_attribute.certs.elements.empty()) return 1034;
    cert_hash = &v1_attribute.certs.elements.front().certHash;
  }
  hash->resize(cert_hash->ValueSize());
  if (!hash->empty()) cert_hash->CopyValue(hash->data());
  return 0;
}

LONG CertIdHashText(bool v2, BSTR* out) {
  *out = nullptr;
  std::vector<BYTE> hash;
  std::string algorithm;
  LONG result = FirstCertId(v2, &hash, &algorithm);
  std::string hex;
  if (result == 0) {
    result = Engine().BytesToHexText(hash.data(), static_cast<DWORD>(hash.size()), &hex, 0);
  }
  return HandOut(Record(result), std::u16string(hex.begin(), hex.end()), out);
}

}  // namespace

LONG LastAuthAttrSigningCertificateHash(BSTR* out) { return CertIdHashText(false, out); }
LONG LastAuthAttrSigningCertificateV2Hash(BSTR* out) { return CertIdHashText(true, out); }

LONG LastAuthAttrSigningCertificateV2HashAlgorithmOID(BSTR* out) {
  std::vector<BYTE> hash;
  std::string algorithm;
  LONG result = FirstCertId(true, &hash, &algorithm);
  return HandOut(Record(result), std::u16string(algorithm.begin(), algorithm.end()), out);
}

LONG LastAuthAttrSigningCertificateV2HashAlgorithmNumber(SHORT* out) {
  *out = 0;
  std::vector<BYTE> hash;
  std::string algorithm;
  LONG result = FirstCertId(true, &hash, &algorithm);
  if (result == 0) result = Engine().HashNumberFromOid(algorithm.c_str(), out);
  if (result != 0) *out = 0;
  return Record(result);
}

LONG LastAuthAttrSigningCertificateV2HashAlgorithmStr(BSTR* out) {
  std::vector<BYTE> hash;
  std::string algorithm;
  LONG result = FirstCertId(true, &hash, &algorithm);
  std::u16string name;
  if (result == 0 && Engine().HashNameFromOid(algorithm.c_str(), &name) != 0) {
    name.assign(algorithm.begin(), algorithm.end());  // an algorithm outside the table
  }
  return HandOut(Record(result), name, out);
}

LONG LastAuthAttrSigningTime(BSTR* out) {
  *out = nullptr;
  const std::vector<BYTE>* value = nullptr;
  LONG result = FirstValue(kSigningTimeOid, 1036, &value);
  if (result != 0) return Record(result);
  // Time ::= CHOICE { utcTime UTCTime, generalTime GeneralizedTime }
  const unsigned char* cursor = value->data();
  ASN1_TIME* time = d2i_ASN1_TIME(nullptr, &cursor, static_cast<long>(value->size()));
  std::tm utc{};
  const bool decoded = time != nullptr && ASN1_TIME_to_tm(time, &utc) == 1;
  ASN1_TIME_free(time);
  if (!decoded) return Record(32);
  const std::int64_t seconds = timegm(&utc);
  // FILETIME counts 100 ns from 1601-01-01, 11644473600 s before the Unix epoch.
  const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ULL;
  FILETIME file_time{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  std::string text;
  if (seconds < -11644473600LL || !CCryptoContext::FormatFileTimeLocal(file_time, &text)) {
    return Record(6);
  }
  return HandOut(Record(0), std::u16string(text.begin(), text.end()), out);
}

LONG LastCertText(CertFamily family, CertText which, BSTR* out) {
  CCryptoContext& e = Engine();
  const CertContextRef* cert = nullptr;
  DWORD role = 0;
  CertContextRef none;
  switch (family) {
    case kSenderSignatureFamily:
      cert = &e.CurrentSlot().signingCert;
      role = kRoleSenderSignature;
      break;
    case kSenderKeyExchangeFamily:
      cert = &e.senderKeyExchangeCert;
      role = kRoleSenderKeyExchange;
      break;
    case kReceiverKeyExchangeFamily:
      role = kRoleReceiverKeyExchange;
      cert = (e.currentReceiver >= 0 &&
              static_cast<size_t>(e.currentReceiver) < e.receiverCerts.size())
                 ? &e.receiverCerts[e.currentReceiver]
                 : &none;
      break;
  }
  std::u16string text;
  LONG result = 0;
  switch (which) {
    case kIssuerCN:
      result = e.GetCertIssuerCN(*cert, &text, role);
      break;
    case kIssuerStrSimple:
      result = e.GetCertNameString(*cert, &text, role, 1, 0);
      break;
    case kIssuerStrOID:
      result = e.GetCertNameString(*cert, &text, role, 2, 0);
      break;
    case kIssuerStrX500:
      result = e.GetCertNameString(*cert, &text, role, 3, 0);
      break;
    case kSubjectCN:
      result = e.GetCertSubjectCN(*cert, &text, role);
      break;
    case kSubjectE:
      result = e.GetCertEmail(*cert, &text, role);
      break;
    case kSubjectStrSimple:
      result = e.GetCertNameString(*cert, &text, role, 1, 1);
      break;
    case kSubjectStrOID:
      result = e.GetCertNameString(*cert, &text, role, 2, 1);
      break;
    case kSubjectStrX500:
      result = e.GetCertNameString(*cert, &text, role, 3, 1);
      break;
    case kNotBefore:
      result = e.GetCertValidityTime(*cert, &text, role, 0);
      break;
    case kNotAfter:
      result = e.GetCertValidityTime(*cert, &text, role, 1);
      break;
    case kSN:
      result = e.GetCertSerialHex(*cert, &text, role);
      break;
    case kPem:
      result = e.GetCertBase64(*cert, &text, role);
      break;
    case kStr:
      result = e.GetCertNameString(*cert, &text, role, 0, 1);
      break;
  }
  return HandOut(result, text, out);
}

}  // namespace vardec::face
