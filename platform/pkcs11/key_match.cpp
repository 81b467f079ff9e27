// Comparing a token key's public numbers with a certificate's public key.
#include "platform/pkcs11/key_match.h"

#include <openssl/bn.h>

#include <optional>
#include <vector>

#include "platform/crypt/ossl_ptr.h"
#include "platform/pkcs11/cryptoki.h"

namespace platform::pkcs11 {
namespace {

// SameNumber: whether the big-endian bytes `token` (leading zeros allowed) are the number of
// the certificate key's parameter `name`.
bool SameNumber(const std::vector<BYTE>& token, EVP_PKEY* certificate_key, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(certificate_key, name, &raw) != 1) return false;
  const crypt::BignumPtr expected(raw);
  const crypt::BignumPtr shown(BN_bin2bn(token.data(), static_cast<int>(token.size()), nullptr));
  return shown && BN_cmp(shown.get(), expected.get()) == 0;
}

}  // namespace

bool KeyBelongsToCertificate(TokenSession& session, const TokenContainer& c,
                             EVP_PKEY* certificate_key) {
  if (certificate_key == nullptr || EVP_PKEY_get_base_id(certificate_key) != EVP_PKEY_RSA ||
      c.private_key == 0)
    return false;
  // The key object's own numbers first (PKCS#11 has RSA private keys show their modulus);
  // else those of the public key that shares the key's id.
  for (ObjectHandle object : {c.private_key, c.public_key}) {
    if (object == 0) continue;
    const std::optional<std::vector<BYTE>> modulus = session.Attribute(object, CKA_MODULUS);
    if (!modulus || modulus->empty()) continue;
    if (!SameNumber(*modulus, certificate_key, "n")) return false;
    const std::optional<std::vector<BYTE>> exponent =
        session.Attribute(object, CKA_PUBLIC_EXPONENT);
    return !exponent || exponent->empty() || SameNumber(*exponent, certificate_key, "e");
  }
  return false;
}

}  // namespace platform::pkcs11
