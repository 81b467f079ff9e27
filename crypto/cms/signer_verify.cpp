// VerifySigner: the sid match, the attribute checks of RFC 5652 5.4 and 11, and the value
// check with EVP_DigestVerify for each signature algorithm the module accepts (RSA with MD2 and
// MD4 by the DigestInfo recovered from the value).
#include "crypto/cms/signer_verify.h"

#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "asn1/asn_oids.h"
#include "asn1/der_builder.h"
#include "asn1/der_reader.h"
#include "crypto/cms/digest.h"
#include "crypto/cms/signer_id.h"
#include "crypto/engine/md2.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace vardec::cms {
namespace {

using platform::crypt::EvpMdCtxPtr;
using platform::crypt::EvpMdPtr;

bool Fail(HRESULT code) {
  SetLastError(static_cast<DWORD>(code));
  return false;
}

std::string OidOf(Bytes element) {
  CAsnObjectIdentifier oid;
  if (oid.DecodeAt(element.data(), element.size(), 1, 0) != 0 || !oid.text) return {};
  return oid.text.get();
}

// SmallUnsigned: a non-negative INTEGER's contents of up to four octets.
bool SmallUnsigned(Bytes content, int* value) {
  if (content.empty() || content.size() > 4 || (content[0] & 0x80)) return false;
  std::uint32_t v = 0;
  for (BYTE b : content) v = (v << 8) | b;
  if (v > 0x7FFFFFFF) return false;
  *value = static_cast<int>(v);
  return true;
}

// AlgorithmOid: the OID of an AlgorithmIdentifier element's contents.
std::string AlgorithmOid(Bytes alg_content) {
  asn1::Tlv oid;
  return asn1::ReadTlvExpecting(&alg_content, kAsnTagOid, &oid) ? OidOf(oid.element)
                                                                 : std::string();
}

enum class Scheme { kUnknown, kRsaPkcs1, kRsaPss, kEcdsa };

Scheme SchemeOf(std::string_view oid) {
  static constexpr std::string_view kRsaPkcs1[] = {
      kAsnOidRsaEncryption, kAsnOidMd2WithRsa,    kAsnOidMd4WithRsa,
      kAsnOidMd5WithRsa,    kAsnOidSha1WithRsa,   kAsnOidSha224WithRsa,
      kAsnOidSha256WithRsa, kAsnOidSha384WithRsa, kAsnOidSha512WithRsa};
  static constexpr std::string_view kEcdsa[] = {kAsnOidEcdsaWithSha1,   kAsnOidEcdsaWithSha224,
                                                kAsnOidEcdsaWithSha256, kAsnOidEcdsaWithSha384,
                                                kAsnOidEcdsaWithSha512, kAsnOidEcPublicKey};
  auto in = [oid](const auto& list) {
    return std::find(std::begin(list), std::end(list), oid) != std::end(list);
  };
  if (in(kRsaPkcs1)) return Scheme::kRsaPkcs1;
  if (oid == kAsnOidRsaPss) return Scheme::kRsaPss;
  if (in(kEcdsa)) return Scheme::kEcdsa;
  return Scheme::kUnknown;
}

// PssParams: RSASSA-PSS-params (RFC 8017 A.2.3) with its defaults.
struct PssParams {
  std::string hash = kAsnOidSha1;
  std::string mgf1Hash = kAsnOidSha1;
  int saltLength = 20;
};

// RSASSA-PSS-params ::= SEQUENCE {
//   hashAlgorithm      [0] HashAlgorithm      DEFAULT sha1,
//   maskGenAlgorithm   [1] MaskGenAlgorithm   DEFAULT mgf1SHA1,
//   saltLength         [2] INTEGER            DEFAULT 20,
//   trailerField       [3] TrailerField       DEFAULT trailerFieldBC }   -- only 1
bool ReadPssParams(Bytes parameters, PssParams* out) {
  // An AlgorithmIdentifier's OID, its parameters passed over.
  auto algorithm = [](Bytes* in, std::string* oid) {
    return asn1::Nested(in, kAsnTagSequence, [oid](Bytes* alg) {
      *oid = AlgorithmOid(*alg);
      *alg = {};
      return !oid->empty();
    });
  };
  // An INTEGER of up to four octets.
  auto small_unsigned = [](Bytes* in, int* value) {
    asn1::Tlv integer;
    return asn1::ReadTlvExpecting(in, kAsnTagInteger, &integer) &&
           SmallUnsigned(integer.content, value);
  };
  // A field [n], when it is there, read by `read`.
  auto optional = [](Bytes* fields, int n, auto read) {
    return !asn1::NextIs(*fields, AsnContextTag(n)) || asn1::Nested(fields, AsnContextTag(n), read);
  };
  auto read_fields = [&](Bytes* fields) {
    int trailer = 1;
    return optional(fields, 0, [&](Bytes* c) { return algorithm(c, &out->hash); }) &&
           optional(fields, 1,
                    [&](Bytes* c) {
                      // MaskGenAlgorithm ::= SEQUENCE { id-mgf1, HashAlgorithm }
                      return asn1::Nested(c, kAsnTagSequence, [&](Bytes* mgf) {
                        asn1::Tlv oid;
                        return asn1::ReadTlvExpecting(mgf, kAsnTagOid, &oid) &&
                               OidOf(oid.element) == kAsnOidMgf1 &&
                               algorithm(mgf, &out->mgf1Hash);
                      });
                    }) &&
           optional(fields, 2, [&](Bytes* c) { return small_unsigned(c, &out->saltLength); }) &&
           optional(fields, 3, [&](Bytes* c) { return small_unsigned(c, &trailer); }) &&
           trailer == 1;
  };
  return asn1::Nested(&parameters, kAsnTagSequence, read_fields) && parameters.empty();
}

// OnlyAttribute: the one value of the one attribute `oid` among `attrs`; null when it is
// missing, repeated or has not exactly one value (RFC 5652 11.1, 11.2).
const Bytes* OnlyAttribute(const std::vector<AttributeView>& attrs, std::string_view oid) {
  const AttributeView* found = nullptr;
  for (const AttributeView& a : attrs) {
    if (a.oid != oid) continue;
    if (found != nullptr) return nullptr;
    found = &a;
  }
  return found != nullptr && found->values.size() == 1 ? &found->values[0] : nullptr;
}

// KnownDigestOf: the value in `known` of signer `s`'s algorithm over exactly `content`, of
// `digest_size` octets; null when there is none.
const std::vector<BYTE>* KnownDigestOf(std::span<const ContentDigest> known, const SignerView& s,
                                       std::size_t digest_size, Bytes content) {
  for (const ContentDigest& d : known) {
    if (d.digestOid == s.digestOid && d.data == content.data() && d.size == content.size() &&
        !d.value.empty() && d.value.size() == digest_size) {
      return &d.value;
    }
  }
  return nullptr;
}

// CheckSignedAttributes: contentType equal to eContentType and messageDigest equal to the
// digest of `content` with the signer's algorithm (taken from `known` when it holds it).
bool CheckSignedAttributes(const SignedMessage& message, const SignerView& s,
                           std::size_t digest_size, Bytes content, OSSL_LIB_CTX* libctx,
                           std::span<const ContentDigest> known) {
  const Bytes* type = OnlyAttribute(s.signedAttributes, kAsnOidContentTypeAttr);
  if (type == nullptr || OidOf(*type) != message.ContentType()) {
    return Fail(CRYPT_E_AUTH_ATTR_MISSING);
  }
  std::vector<BYTE> computed;
  const std::vector<BYTE>* found = KnownDigestOf(known, s, digest_size, content);
  if (found == nullptr && !DigestByOid(libctx, s.digestOid, content, &computed)) {
    return Fail(CRYPT_E_UNKNOWN_ALGO);
  }
  switch (CheckMessageDigest(s, found != nullptr ? *found : computed)) {
    case MessageDigestCheck::kMatches:
      return true;
    case MessageDigestCheck::kMissing:
      return Fail(CRYPT_E_AUTH_ATTR_MISSING);
    case MessageDigestCheck::kDiffers:
      break;
  }
  return Fail(CRYPT_E_HASH_VALUE);
}

// The OID OpenSSL 3.0's RSA PKCS #1 v1.5 code writes into an MD4 DigestInfo in place of md4's
// (RFC 1320 names 1.2.840.113549.2.4); signatures made with it exist, so they are taken too.
constexpr char kMd4OidOfOpenSsl30[] = "1.2.840.113549.2.3";

// ChecksDigestInfoHere: the digests whose RSA PKCS #1 v1.5 DigestInfo is checked here rather
// than by OpenSSL: MD2, which the providers lack, and MD4, whose DigestInfo OpenSSL 3.0 gets
// wrong and so refuses every correct one.
bool ChecksDigestInfoHere(std::string_view digest_oid) {
  return digest_oid == kAsnOidMd2 || digest_oid == kAsnOidMd4;
}

// DigestInfoMatches: whether `encoded` is exactly
//   DigestInfo ::= SEQUENCE { digestAlgorithm AlgorithmIdentifier, digest OCTET STRING }
// (RFC 8017 9.2) naming `digest_oid` (with NULL or absent parameters, RFC 3279 2.2.1) and
// carrying `digest`.
bool DigestInfoMatches(Bytes encoded, std::string_view digest_oid, Bytes digest) {
  std::string oid;
  asn1::Tlv octets;
  auto algorithm = [&oid](Bytes* alg) {
    asn1::Tlv id, null;
    if (!asn1::ReadTlvExpecting(alg, kAsnTagOid, &id)) return false;
    oid = OidOf(id.element);
    return alg->empty() ||
           (asn1::ReadTlvExpecting(alg, kAsnTagNull, &null) && null.content.empty());
  };
  const bool read = asn1::Nested(&encoded, kAsnTagSequence, [&](Bytes* info) {
    return asn1::Nested(info, kAsnTagSequence, algorithm) &&
           asn1::ReadTlvExpecting(info, kAsnTagOctetString, &octets);
  });
  const bool named = oid == digest_oid || (digest_oid == kAsnOidMd4 && oid == kMd4OidOfOpenSsl30);
  return read && encoded.empty() && named && octets.content.size() == digest.size() &&
         CRYPTO_memcmp(octets.content.data(), digest.data(), digest.size()) == 0;
}

// VerifyDigestInfo: RSA PKCS #1 v1.5 signature `signature` over `to_verify` with `key`, its
// DigestInfo recovered and compared here (see ChecksDigestInfoHere).
bool VerifyDigestInfo(EVP_PKEY* key, const std::string& digest_oid, Bytes to_verify,
                      Bytes signature, OSSL_LIB_CTX* libctx) {
  std::vector<BYTE> digest;
  if (!DigestByOid(libctx, digest_oid, to_verify, &digest)) return Fail(CRYPT_E_UNKNOWN_ALGO);
  platform::crypt::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(libctx, key, nullptr));
  std::vector<BYTE> recovered(static_cast<std::size_t>(std::max(EVP_PKEY_get_size(key), 0)));
  std::size_t length = recovered.size();
  const bool recovers = ctx && !recovered.empty() && EVP_PKEY_verify_recover_init(ctx.get()) == 1 &&
                        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
                        EVP_PKEY_verify_recover(ctx.get(), recovered.data(), &length,
                                                signature.data(), signature.size()) == 1;
  if (!recovers || length > recovered.size()) return Fail(NTE_BAD_SIGNATURE);
  recovered.resize(length);
  return DigestInfoMatches(recovered, digest_oid, digest) || Fail(NTE_BAD_SIGNATURE);
}

}  // namespace

MessageDigestCheck CheckMessageDigest(const SignerView& s, Bytes digest) {
  const Bytes* wanted = OnlyAttribute(s.signedAttributes, kAsnOidMessageDigestAttr);
  Bytes value = wanted != nullptr ? *wanted : Bytes();
  asn1::Tlv octets;
  if (wanted == nullptr || !asn1::ReadTlvExpecting(&value, kAsnTagOctetString, &octets) ||
      !value.empty()) {
    return MessageDigestCheck::kMissing;
  }
  const bool same = digest.size() == octets.content.size() &&
                    (digest.empty() || std::memcmp(digest.data(), octets.content.data(),
                                                   digest.size()) == 0);
  return same ? MessageDigestCheck::kMatches : MessageDigestCheck::kDiffers;
}

bool VerifySigner(const SignedMessage& message, std::size_t i, X509* cert, Bytes content,
                  OSSL_LIB_CTX* libctx, std::span<const ContentDigest> known) {
  const SignerView* s = message.Signer(i);
  if (s == nullptr || !SignerMatchesCert(*s, cert)) return Fail(CRYPT_E_SIGNER_NOT_FOUND);
  // MD2 is our own: the providers carry none.
  const bool md2 = s->digestOid == kAsnOidMd2;
  EvpMdPtr md = md2 ? nullptr : FetchDigest(libctx, s->digestOid);
  EVP_PKEY* key = X509_get0_pubkey(cert);
  if ((!md && !md2) || key == nullptr) return Fail(CRYPT_E_UNKNOWN_ALGO);
  const std::size_t digest_size =
      md2 ? Md2Context::kDigestSize : static_cast<std::size_t>(EVP_MD_get_size(md.get()));

  const Scheme scheme = SchemeOf(s->signatureOid);
  PssParams pss;
  EvpMdPtr pss_md, mgf1_md;
  if (scheme == Scheme::kRsaPss) {
    if (!ReadPssParams(s->signatureParameters, &pss)) return Fail(CRYPT_E_UNKNOWN_ALGO);
    pss_md = FetchDigest(libctx, pss.hash);
    mgf1_md = FetchDigest(libctx, pss.mgf1Hash);
    if (!pss_md || !mgf1_md) return Fail(CRYPT_E_UNKNOWN_ALGO);
  }
  const bool rsa_key = EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_is_a(key, "RSA-PSS");
  const bool key_fits = scheme == Scheme::kEcdsa ? EVP_PKEY_is_a(key, "EC") : rsa_key;
  if (scheme == Scheme::kUnknown || !key_fits) return Fail(CRYPT_E_UNKNOWN_ALGO);

  // What the value signs: the signed attributes as encoded, their [0] read as the SET tag.
  std::vector<BYTE> signed_attrs;
  Bytes to_verify = content;
  if (!s->signedAttrs.empty()) {
    if (!CheckSignedAttributes(message, *s, digest_size, content, libctx, known)) return false;
    signed_attrs.assign(s->signedAttrs.begin(), s->signedAttrs.end());
    signed_attrs[0] = kAsnTagSet;
    to_verify = signed_attrs;
  }

  if (scheme == Scheme::kRsaPkcs1 && ChecksDigestInfoHere(s->digestOid)) {
    if (!EVP_PKEY_is_a(key, "RSA")) return Fail(CRYPT_E_UNKNOWN_ALGO);
    return VerifyDigestInfo(key, s->digestOid, to_verify, s->signature, libctx);
  }
  if (md2) return Fail(CRYPT_E_UNKNOWN_ALGO);  // MD2 only under RSA PKCS #1 v1.5

  const EVP_MD* value_md = scheme == Scheme::kRsaPss ? pss_md.get() : md.get();
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  if (!ctx || EVP_DigestVerifyInit_ex(ctx.get(), &pctx, EVP_MD_get0_name(value_md), libctx, nullptr,
                                      key, nullptr) != 1) {
    return Fail(NTE_BAD_SIGNATURE);
  }
  if (scheme == Scheme::kRsaPss &&
      (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
       EVP_PKEY_CTX_set_rsa_mgf1_md_name(pctx, EVP_MD_get0_name(mgf1_md.get()), nullptr) != 1 ||
       EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, pss.saltLength) != 1)) {
    return Fail(CRYPT_E_UNKNOWN_ALGO);
  }
  if (scheme == Scheme::kRsaPkcs1 && EVP_PKEY_is_a(key, "RSA") &&
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) {
    return Fail(NTE_BAD_SIGNATURE);
  }
  const bool ok = UpdateInPieces(ctx.get(), to_verify, EVP_DigestVerifyUpdate) &&
                  EVP_DigestVerifyFinal(ctx.get(), s->signature.data(), s->signature.size()) == 1;
  return ok || Fail(NTE_BAD_SIGNATURE);
}

}  // namespace vardec::cms
