// The ESS signing-certificate attributes of a signer: read from the message and checked
// against the signer's certificate by its hash.
#include <openssl/cms.h>
#include <openssl/x509.h>

#include <cstring>

#include "asn1/asn_ess.h"
#include "crypto/decode/signed_message.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/timestamp/ccrypt_hash.h"

namespace {

// Compared as dotted text with AuthAttribute::oid, which GetSignatureAuthAttrs fills in numeric
// form (OBJ_obj2txt with no_name set), so these strings must stay in that form.
constexpr char kOidSigningCertificate[] = "1.2.840.113549.1.9.16.2.12";
constexpr char kOidSigningCertificateV2[] = "1.2.840.113549.1.9.16.2.47";

// HashMatches: whether `cert_hash` holds the computed value over the computed value's length.
bool HashMatches(const CAsnOctetString& cert_hash, const CCryptHash& hash) {
  const uint64_t size = cert_hash.ValueSize();
  // A stored hash shorter than the computed one fails here before any copy; for SHA-1 at least 20
  // bytes are needed.
  if (size < hash.HashValueLength()) return false;
  std::vector<BYTE> value(size);
  cert_hash.CopyValue(value.data());
  return std::memcmp(value.data(), hash.HashValue(), hash.HashValueLength()) == 0;
}

}  // namespace

// Returns nullopt when signer i is absent or has no signed attributes, so a returned list is never
// empty; each attribute keeps its OID as dotted text (empty when it can't be printed) and every
// value re-encoded to DER.
std::optional<std::vector<AuthAttribute>> CCryptoContext::GetSignatureAuthAttrs(
    const vardec::decode::SignedMessage& message, LONG i) {
  CMS_SignerInfo* si = message.Signer(static_cast<int>(i));
  if (si == nullptr || CMS_signed_get_attr_count(si) <= 0) return std::nullopt;
  std::vector<AuthAttribute> attrs;
  for (int k = 0; k < CMS_signed_get_attr_count(si); ++k) {
    X509_ATTRIBUTE* attr = CMS_signed_get_attr(si, k);
    AuthAttribute out;
    char oid[128];
    if (OBJ_obj2txt(oid, sizeof oid, X509_ATTRIBUTE_get0_object(attr), 1) > 0) out.oid = oid;
    for (int v = 0; v < X509_ATTRIBUTE_count(attr); ++v) {
      unsigned char* der = nullptr;
      // i2d allocates the buffer when der starts null; a failed encoding drops just that value,
      // and freeing a null pointer is harmless.
      const int n = i2d_ASN1_TYPE(X509_ATTRIBUTE_get0_type(attr, v), &der);
      if (n > 0) out.values.emplace_back(der, der + n);
      OPENSSL_free(der);
    }
    attrs.push_back(std::move(out));
  }
  return attrs;
}

LONG CCryptoContext::CheckSigningCertificateV1(const std::vector<BYTE>& value,
                                               const CertContextRef& cert) {
  CAsnSigningCertificate attr;
  if (DWORD e = attr.DecodeAt(value.data(), value.size(), 1, 0); e != 0) {
    return static_cast<LONG>(e);
  }
  // Only the first ESSCertID is compared with the certificate; an empty list gives 1034, the same
  // number as an absent attribute.
  if (attr.certs.elements.empty()) return 1034;
  CCryptHash hash;
  if (DWORD e = hash.ComputeByAlgId(CALG_SHA1, cert->der().data(),
                                    static_cast<DWORD>(cert->der().size()));
      e != 0) {
    return static_cast<LONG>(e);
  }
  return HashMatches(attr.certs.elements[0].certHash, hash) ? 0 : 1035;
}

LONG CCryptoContext::CheckSigningCertificateV2(const std::vector<BYTE>& value,
                                               const CertContextRef& cert) {
  CAsnSigningCertificateV2 attr;
  if (DWORD e = attr.DecodeAt(value.data(), value.size(), 1, 0); e != 0) {
    return static_cast<LONG>(e);
  }
  if (attr.certs.elements.empty()) return 1034;
  const CAsnESSCertIDv2& id = attr.certs.elements[0];
  // An absent hashAlgorithm is SHA-256.
  const char* oid = id.hashAlgorithm.algorithm.text ? id.hashAlgorithm.algorithm.text.get()
                                                    : "2.16.840.1.101.3.4.2.1";
  CCryptHash hash;
  if (DWORD e = hash.ComputeByOid(oid, cert->der().data(),
                                  static_cast<DWORD>(cert->der().size()));
      e != 0) {
    return e == 8 ? 42 : static_cast<LONG>(e);
  }
  return HashMatches(id.certHash, hash) ? 0 : 1035;
}

LONG CCryptoContext::CheckSigningCertificateAttr(
    const std::optional<std::vector<AuthAttribute>>& attrs, const CertContextRef& cert) {
  // Both nullopt and an empty list give 1033; the certificate is looked at only after that.
  if (!attrs || attrs->empty()) return 1033;
  if (!cert) return 3011;
  // Starts at 1034 so a list holding neither OID returns it; once a matching attribute is checked,
  // result holds that outcome.
  LONG result = 1034;
  bool seen_v1 = false;
  bool seen_v2 = false;
  for (const AuthAttribute& attr : *attrs) {
    const bool v1 = attr.oid == kOidSigningCertificate;
    const bool v2 = attr.oid == kOidSigningCertificateV2;
    if (!v1 && !v2) continue;
    bool& seen = v1 ? seen_v1 : seen_v2;
    // A second attribute of the same version gives 1037, but only when the first one passed, since
    // a failure returns earlier; V1 and V2 may both be present, and then both must match. Example:
    // [V2 ok, V1 ok] gives 0, [V1 ok, V1] gives 1037.
    if (seen) return 1037;
    seen = true;
    // An attribute with no values cannot be checked; only its first value is decoded.
    if (attr.values.empty()) return 1034;
    result = v1 ? CheckSigningCertificateV1(attr.values[0], cert)
                : CheckSigningCertificateV2(attr.values[0], cert);
    if (result != 0) return result;
  }
  return result;
}
