// SignSignedAttributes: the raw signature over a signer's DER signed attributes with its key,
// and the signature algorithm element that names it. RSA signs our own DigestInfo with
// EVP_PKEY_sign, so software and token keys sign the same way; ECDSA signs the digest.
#pragma once

#include <openssl/evp.h>

#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace vardec::cms {

// SignSignedAttributes: the digest (`digest_oid`) of `to_be_signed` signed with `key`; RSA
// keys name `signature_oid` (empty: rsaEncryption) with NULL parameters, EC keys the
// ecdsa-with-* of the digest. Everything is fetched in `libctx`. 0; 42 for a digest or key type
// that cannot be used (NTE_BAD_ALGID for the key type); 13 with the last error NTE_NO_KEY (no
// key) or NTE_BAD_SIGNATURE (signing failed).
LONG SignSignedAttributes(EVP_PKEY* key, const std::string& digest_oid,
                          const std::string& signature_oid, std::span<const BYTE> to_be_signed,
                          OSSL_LIB_CTX* libctx, std::vector<BYTE>* signature,
                          std::vector<BYTE>* algorithm);

// AlgorithmWithNull: AlgorithmIdentifier SEQUENCE { oid, NULL }; empty for a malformed OID.
std::vector<BYTE> AlgorithmWithNull(const std::string& oid);

}  // namespace vardec::cms
