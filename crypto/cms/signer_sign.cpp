// SignSignedAttributes and the AlgorithmIdentifier elements it writes.
#include "crypto/cms/signer_sign.h"

#include <openssl/rsa.h>

#include "asn1/asn_oids.h"
#include "asn1/der_builder.h"
#include "crypto/cms/digest.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace vardec::cms {
namespace {

// EcdsaOidFor: the ECDSA signature algorithm of a digest OID; null for one ECDSA is not used
// with (RFC 5758 3.2, RFC 3279 2.2.3).
const char* EcdsaOidFor(const std::string& digest) {
  // Digest OID to ecdsa-with-* OID; a digest not listed, such as MD5, yields null and so
  // kMsgUnsupportedAlgorithm.
  static constexpr struct {
    const char* digest;
    const char* signature;
  } kTable[] = {
      {kAsnOidSha1, kAsnOidEcdsaWithSha1},     {kAsnOidSha224, kAsnOidEcdsaWithSha224},
      {kAsnOidSha256, kAsnOidEcdsaWithSha256}, {kAsnOidSha384, kAsnOidEcdsaWithSha384},
      {kAsnOidSha512, kAsnOidEcdsaWithSha512},
  };
  for (const auto& row : kTable)
    if (digest == row.digest) return row.signature;
  return nullptr;
}

// Sets the thread's last error to the HRESULT and returns the message number, so callers get both.
LONG Fail(HRESULT code, LONG number) {
  SetLastError(static_cast<DWORD>(code));
  return number;
}

}  // namespace

// Used both for the DigestInfo's digest algorithm and for the RSA signature algorithm element.
std::vector<BYTE> AlgorithmWithNull(const std::string& oid) {
  return asn1::Encode([&](asn1::DerBuilder& b) {
    b.Add(kAsnTagSequence, [&](asn1::DerBuilder& alg) {
      alg.AddOid(oid);
      alg.AddNull();
    });
  });
}

LONG SignSignedAttributes(EVP_PKEY* key, const std::string& digest_oid,
                          const std::string& signature_oid, std::span<const BYTE> to_be_signed,
                          OSSL_LIB_CTX* libctx, std::vector<BYTE>* signature,
                          std::vector<BYTE>* algorithm) {
  std::vector<BYTE> digest;
  // The digest is checked before the key, so an unknown digest gives 42 even when `key` is null.
  if (!DigestByOid(libctx, digest_oid, to_be_signed, &digest)) return kMsgUnsupportedAlgorithm;
  if (key == nullptr) return Fail(NTE_NO_KEY, kMsgSigningError);
  // Only the base ids RSA and EC are taken; any other id, RSA-PSS keys included, ends in the
  // NTE_BAD_ALGID branch.
  const int type = EVP_PKEY_get_base_id(key);
  std::vector<BYTE> input;
  if (type == EVP_PKEY_RSA) {
    // DigestInfo ::= SEQUENCE { digestAlgorithm AlgorithmIdentifier, digest OCTET STRING },
    // signed with PKCS #1 v1.5 (RFC 8017 9.2).
    std::vector<BYTE> alg = AlgorithmWithNull(digest_oid);
    if (alg.empty()) return kMsgUnsupportedAlgorithm;
    // The DigestInfo is built here and signed with padding only, so the key context is never given
    // a digest.
    input = asn1::Encode([&](asn1::DerBuilder& b) {
      b.Add(kAsnTagSequence, [&](asn1::DerBuilder& info) {
        info.AddEncoded(alg);
        info.AddPrimitive(kAsnTagOctetString, digest);
      });
    });
    *algorithm = AlgorithmWithNull(signature_oid.empty() ? kAsnOidRsaEncryption : signature_oid);
  } else if (type == EVP_PKEY_EC) {
    const char* oid = EcdsaOidFor(digest_oid);
    if (oid == nullptr) return kMsgUnsupportedAlgorithm;
    // ECDSA signs the raw digest octets, with no DigestInfo around them.
    input = digest;
    // ecdsa-with-* take no parameters (RFC 5758 3.2).
    *algorithm = asn1::Encode([&](asn1::DerBuilder& b) {
      b.Add(kAsnTagSequence, [&](asn1::DerBuilder& alg) { alg.AddOid(oid); });
    });
  } else {
    return Fail(NTE_BAD_ALGID, kMsgUnsupportedAlgorithm);
  }
  // Catches an AlgorithmIdentifier that could not be encoded, e.g. from a malformed
  // `signature_oid`.
  if (algorithm->empty()) return kMsgUnsupportedAlgorithm;
  platform::crypt::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(libctx, key, nullptr));
  size_t length = 0;
  bool ok = ctx && EVP_PKEY_sign_init(ctx.get()) == 1;
  // PKCS #1 v1.5 padding is set explicitly, since the input is already a full DigestInfo and no
  // digest is set on the context.
  if (ok && type == EVP_PKEY_RSA)
    ok = EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1;
  // A first call with a null buffer yields the largest possible length; the second writes the
  // value and may lower `length`, as a DER ECDSA signature often is shorter than its maximum,
  // hence the second resize.
  ok = ok && EVP_PKEY_sign(ctx.get(), nullptr, &length, input.data(), input.size()) == 1;
  if (ok) {
    signature->resize(length);
    ok = EVP_PKEY_sign(ctx.get(), signature->data(), &length, input.data(), input.size()) == 1;
    signature->resize(length);
  }
  // An empty signature counts as a failure even when OpenSSL reported success.
  if (!ok || signature->empty()) return Fail(NTE_BAD_SIGNATURE, kMsgSigningError);
  return kMsgSuccess;
}

}  // namespace vardec::cms
