// The ESS signing-certificate attributes of a signer: read from the message and checked
// against the signer's certificate by its hash.
#include "crypto/validation/signing_cert_attr.h"

#include <openssl/x509.h>

#include <cstring>
#include <ctime>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "asn1/asn_ess.h"
#include "asn1/asn_oids.h"
#include "asn1/der_reader.h"
#include "crypto/certs/cert_text_results.h"
#include "crypto/cms/signed_message.h"
#include "crypto/engine/algorithm_tables.h"
#include "crypto/engine/ccrypt_hash.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/sys/file_time.h"

namespace {

// HashMatches: whether `cert_hash` holds the computed value over the computed value's length.
bool HashMatches(const CAsnOctetString& cert_hash, const CCryptHash& hash) {
  // The stored hash may be longer than the computed one, and only its leading bytes are compared.
  // For example, a 32-byte stored value against a 20-byte SHA-1 compares the first 20. A shorter
  // stored value fails before the memcmp, so the copy is never read past its end.
  const uint64_t size = cert_hash.ValueSize();
  if (size < hash.HashValueLength()) return false;
  std::vector<BYTE> value(size);
  cert_hash.CopyValue(value.data());
  return std::memcmp(value.data(), hash.HashValue(), hash.HashValueLength()) == 0;
}

// CheckSigningCertificateV1 / V2: one attribute value (DER) against `cert`.
LONG CheckSigningCertificateV1(const std::vector<BYTE>& value, const CertContextRef& cert) {
  // Only the first ESSCertID of the decoded attribute is checked, hashed with SHA-1 over the
  // certificate's DER. A decode error's number is returned as it is.
  CAsnSigningCertificate attr;
  if (DWORD e = attr.DecodeAt(value.data(), value.size(), 1, 0); e != 0) {
    return static_cast<LONG>(e);
  }
  // An attribute whose certs sequence is empty counts as a missing attribute.
  if (attr.certs.elements.empty()) return kMsgSigningCertificateAttributeMissing;
  CCryptHash hash;
  if (DWORD e = hash.ComputeByAlgId(CALG_SHA1, cert->der().data(),
                                    static_cast<DWORD>(cert->der().size()));
      e != 0) {
    return static_cast<LONG>(e);
  }
  return HashMatches(attr.certs.elements[0].certHash, hash)
             ? 0
             : kMsgSigningCertificateAttributeMismatch;
}

LONG CheckSigningCertificateV2(const std::vector<BYTE>& value, const CertContextRef& cert) {
  CAsnSigningCertificateV2 attr;
  if (DWORD e = attr.DecodeAt(value.data(), value.size(), 1, 0); e != 0) {
    return static_cast<LONG>(e);
  }
  if (attr.certs.elements.empty()) return kMsgSigningCertificateAttributeMissing;
  const CAsnESSCertIDv2& id = attr.certs.elements[0];
  const char* oid = id.HashAlgorithmOid();  // a decoded element always names one
  CCryptHash hash;
  if (DWORD e = hash.ComputeByOid(oid, cert->der().data(),
                                  static_cast<DWORD>(cert->der().size()));
      e != 0) {
    // A hash the module cannot compute is reported as an unsupported algorithm; any other hash
    // error passes through unchanged.
    return e == kMsgHashUnavailable ? kMsgUnsupportedAlgorithm : static_cast<LONG>(e);
  }
  return HashMatches(id.certHash, hash) ? 0 : kMsgSigningCertificateAttributeMismatch;
}

// Returns the first attribute with the OID, so later duplicates are ignored here.
// CheckSigningCertificateAttr, by contrast, rejects repeats.
const AuthAttribute* FindAttr(const std::vector<AuthAttribute>& attrs, std::string_view oid) {
  for (const AuthAttribute& a : attrs) {
    if (a.oid == oid) return &a;
  }
  return nullptr;
}

// Copies each char into one UTF-16 unit.
std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

namespace vardec::validation {

// Returns nullopt for a negative index, a missing signer, or a signer without signed attributes.
// Otherwise it copies each attribute's OID and every value's bytes into AuthAttribute vectors.
std::optional<std::vector<AuthAttribute>> GetSignatureAuthAttrs(CCryptoContext& /*engine*/,
                                                                const cms::SignedMessage& message,
                                                                LONG i) {
  const cms::SignerView* s = i >= 0 ? message.Signer(static_cast<size_t>(i)) : nullptr;
  if (s == nullptr || s->signedAttributes.empty()) return std::nullopt;
  // Each value as the message encodes it.
  std::vector<AuthAttribute> attrs;
  for (const cms::AttributeView& a : s->signedAttributes) {
    AuthAttribute out;
    out.oid = a.oid;
    for (std::span<const BYTE> v : a.values) out.values.emplace_back(v.begin(), v.end());
    attrs.push_back(std::move(out));
  }
  return attrs;
}

LONG CheckSigningCertificateAttr(CCryptoContext& /*engine*/,
                                 const std::optional<std::vector<AuthAttribute>>& attrs,
                                 const CertContextRef& cert) {
  // The missing-attributes case is reported before the missing-certificate case.
  if (!attrs || attrs->empty()) return kMsgSignedAttributesNotSet;
  if (!cert) return kMsgSenderSignatureCertNotSet;
  // The result starts as missing, so a list with neither V1 nor V2 returns it. When both versions
  // are present, both must pass. For example, [V2 ok, V1 ok] gives 0. A second attribute of an
  // already seen version gives repeated, which is reached only when the first one passed, since
  // any failure returns at once.
  LONG result = kMsgSigningCertificateAttributeMissing;
  bool seen_v1 = false;
  bool seen_v2 = false;
  for (const AuthAttribute& attr : *attrs) {
    const bool v1 = attr.oid == kAsnOidSigningCertificate;
    const bool v2 = attr.oid == kAsnOidSigningCertificateV2;
    if (!v1 && !v2) continue;
    bool& seen = v1 ? seen_v1 : seen_v2;
    if (seen) return kMsgSigningCertificateAttributeRepeated;
    seen = true;
    // Only the first value of each attribute is checked.
    if (attr.values.empty()) return kMsgSigningCertificateAttributeMissing;
    result = v1 ? CheckSigningCertificateV1(attr.values[0], cert)
                : CheckSigningCertificateV2(attr.values[0], cert);
    if (result != 0) return result;
  }
  return result;
}

LONG ReadSigningCertificateAttr(CCryptoContext& engine,
                                const std::optional<std::vector<AuthAttribute>>& attrs,
                                const char* oid, SHORT kind, std::u16string* text, SHORT* number) {
  // *number is cleared first, so every error return leaves it 0.
  if (number != nullptr) *number = 0;
  if (!attrs || attrs->empty()) return kMsgSignedAttributesNotSet;
  const AuthAttribute* attr = FindAttr(*attrs, oid);
  if (attr == nullptr || attr->values.empty()) return kMsgSigningCertificateAttributeMissing;
  // Writes *text only when the hex conversion succeeds; its nonzero number is returned otherwise.
  auto hex = [&](const CAsnOctetString& hash) -> LONG {
    std::vector<BYTE> value(hash.ValueSize());
    hash.CopyValue(value.data());
    std::string out;
    LONG n = vardec::certs::BytesToHexText(value.data(), static_cast<DWORD>(value.size()), &out, 0);
    if (n == 0) *text = Widen(out);
    return n;
  };
  // Only the V1 OID takes this branch, and V1 always yields the hex hash whatever `kind` is. Any
  // other OID is looked up and decoded as a V2 attribute.
  if (std::string_view(oid) == kAsnOidSigningCertificate) {
    CAsnSigningCertificate v1;
    if (DWORD e = v1.DecodeAt(attr->values[0].data(), attr->values[0].size(), 1, 0); e != 0) {
      return static_cast<LONG>(e);
    }
    if (v1.certs.elements.empty()) return kMsgSigningCertificateAttributeMissing;
    return hex(v1.certs.elements[0].certHash);
  }
  CAsnSigningCertificateV2 v2;
  if (DWORD e = v2.DecodeAt(attr->values[0].data(), attr->values[0].size(), 1, 0); e != 0) {
    return static_cast<LONG>(e);
  }
  if (v2.certs.elements.empty()) return kMsgSigningCertificateAttributeMissing;
  const CAsnESSCertIDv2& id = v2.certs.elements[0];
  const std::string alg = id.HashAlgorithmOid();
  const HashAlgorithm* known = FindHashByOid(alg);
  // For V2: kind 1 gives the hex hash, 2 the algorithm OID text, 3 the table's number (unsupported
  // when the OID is not in the table), 4 the table's name or else the OID text. Any other kind is
  // an internal error.
  switch (kind) {
    case 1:
      return hex(id.certHash);
    case 2:
      *text = Widen(alg);
      return 0;
    case 3:
      if (known == nullptr) return kMsgUnsupportedAlgorithm;
      if (number != nullptr) *number = known->number;
      return 0;
    case 4:
      *text = Widen(known != nullptr ? known->name : std::string_view(alg));
      return 0;
    default:
      return kMsgInternalError;
  }
}

LONG ReadSigningTime(CCryptoContext& /*engine*/,
                     const std::optional<std::vector<AuthAttribute>>& attrs, std::u16string* text) {
  if (!attrs || attrs->empty()) return kMsgSignedAttributesNotSet;
  const AuthAttribute* attr = FindAttr(*attrs, kAsnOidSigningTimeAttr);
  if (attr == nullptr || attr->values.empty()) return kMsgSigningTimeAttributeMissing;
  // Time ::= CHOICE { utcTime UTCTime, generalTime GeneralizedTime }, its text then read by
  // OpenSSL's time parser.
  std::span<const BYTE> value(attr->values[0]);
  asn1::Tlv time;
  if (!asn1::ReadTlv(&value, &time) ||
      (time.tag != kAsnTagUtcTime && time.tag != kAsnTagGeneralizedTime)) {
    return kMsgAsnDecodeFailed;
  }
  // An OpenSSL string of the matching time type is built from the content octets so that
  // ASN1_TIME_to_tm can parse them. An allocation or set failure is reported as out of memory.
  platform::crypt::Asn1TimePtr when(ASN1_STRING_type_new(
      time.tag == kAsnTagUtcTime ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME));
  if (!when || ASN1_STRING_set(when.get(), time.content.data(),
                               static_cast<int>(time.content.size())) != 1) {
    return kMsgOutOfMemory;
  }
  struct tm tm {};
  // The parsed tm is UTC, so timegm converts it without a local offset. The result becomes a
  // FILETIME, which is then formatted as local time.
  if (ASN1_TIME_to_tm(when.get(), &tm) != 1) return kMsgAsnDecodeFailed;
  std::optional<FILETIME> utc = platform::TimeTToFileTime(timegm(&tm));
  std::string out;
  if (!utc || !CCryptoContext::FormatFileTimeLocal(*utc, &out)) return kMsgInternalError;
  *text = Widen(out);
  return 0;
}

}  // namespace vardec::validation
