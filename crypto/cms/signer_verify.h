// VerifySigner: one signer's signature checked over the original bytes of its signed
// attributes (or of the content when it has none), with its own digest algorithm, in the
// caller's library context.
#pragma once

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "crypto/cms/signed_message.h"

namespace vardec::cms {

// ContentDigest: a digest of content computed ahead (while it was read): the algorithm's dotted
// OID, the value, and the `size` bytes at `data` it covers.
struct ContentDigest {
  std::string digestOid;
  std::vector<BYTE> value;
  const BYTE* data = nullptr;
  std::size_t size = 0;
};

// MessageDigestCheck: what a signer's messageDigest attribute says of a content's digest.
enum class MessageDigestCheck { kMatches, kMissing, kDiffers };

// CheckMessageDigest: signer `s`'s messageDigest (RFC 5652 11.2) against `digest`, the digest
// of the content with the signer's own algorithm: kMissing when the attribute is not there
// once with one value that is one OCTET STRING (also when `s` has no signed attributes),
// kDiffers when its octets are not `digest`'s.
MessageDigestCheck CheckMessageDigest(const SignerView& s, Bytes digest);

// VerifySigner: checks signer i of `message` with `cert` over `content` (the encapsulated or
// the detached content). With signed attributes: contentType must be there once and equal
// eContentType, messageDigest there once and equal the digest of `content`, and the value must
// sign the signed attributes as encoded with the SET tag (RFC 5652 5.4); without them the value
// signs `content`. RSA PKCS #1 v1.5 (with MD2 and MD4 the DigestInfo recovered from the value is
// compared here, MD4's also under the OID OpenSSL 3.0 writes), RSASSA-PSS and ECDSA. True on
// success; false with the last error set: CRYPT_E_SIGNER_NOT_FOUND (no such signer, or `cert`
// is not the signer's), CRYPT_E_UNKNOWN_ALGO, CRYPT_E_AUTH_ATTR_MISSING (contentType or
// messageDigest missing, repeated or not matching), CRYPT_E_HASH_VALUE (digest differs),
// NTE_BAD_SIGNATURE (value does not verify). Every algorithm but our own MD2 is fetched in
// `libctx`. The messageDigest check takes the value of
// `known` whose algorithm is the signer's and which covers exactly `content` (same bytes in
// place), and digests `content` itself when none does.
bool VerifySigner(const SignedMessage& message, std::size_t i, X509* cert, Bytes content,
                  OSSL_LIB_CTX* libctx, std::span<const ContentDigest> known = {});

}  // namespace vardec::cms
