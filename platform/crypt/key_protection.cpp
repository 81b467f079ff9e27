// The work-factor bound and the availability check of password-based protection (RFC 8018
// PBES1 and PBES2, RFC 7292 appendix C's PKCS#12 schemes, RFC 7914 scrypt).
#include "platform/crypt/key_protection.h"

#include <openssl/err.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>

#include <optional>

#include "platform/crypt/library_context.h"
#include "platform/crypt/ossl_ptr.h"

namespace platform::crypt {
namespace {

// The PKCS#12 key derivation (RFC 7292 appendix B) as OpenSSL's default provider names it.
constexpr const char* kPkcs12Kdf = "PKCS12KDF";

// What a scheme names: its work and the algorithms it needs (NID_undef: none).
struct Scheme {
  Protection work = Protection::kUsable;
  const char* kdf = nullptr;  // the key derivation's name as OpenSSL fetches it
  int cipher_nid = NID_undef;
  int md_nid = NID_undef;
};

// Count: a non-negative INTEGER's value; absent is `absent`, negative or too large is nothing.
std::optional<std::uint64_t> Count(const ASN1_INTEGER* value, std::uint64_t absent) {
  if (value == nullptr) return absent;
  std::uint64_t n = 0;
  if (ASN1_INTEGER_get_uint64(&n, value) != 1) return std::nullopt;
  return n;
}

// Unpack: the SEQUENCE parameters of an algorithm as the OpenSSL type `item` reads them.
template <typename Ptr>
Ptr Unpack(const ASN1_ITEM* item, const ASN1_TYPE* parameter) {
  if (parameter == nullptr || parameter->type != V_ASN1_SEQUENCE) return Ptr();
  return Ptr(static_cast<typename Ptr::element_type*>(ASN1_TYPE_unpack_sequence(item, parameter)));
}

// Pbkdf2Work: PBKDF2-params ::= SEQUENCE { salt, iterationCount INTEGER, keyLength INTEGER
// OPTIONAL, prf AlgorithmIdentifier DEFAULT hmacWithSHA1 } (RFC 8018 appendix A.2).
Scheme Pbkdf2Work(const ASN1_TYPE* parameter) {
  const auto params = Unpack<Pbkdf2ParamPtr>(ASN1_ITEM_rptr(PBKDF2PARAM), parameter);
  if (!params) return {Protection::kMalformed};
  Scheme scheme;
  const std::optional<std::uint64_t> iterations = Count(params->iter, 1);
  if (!iterations) return {Protection::kMalformed};
  if (*iterations > kMaxPbeIterations) scheme.work = Protection::kTooMuchWork;
  const int prf = params->prf != nullptr ? OBJ_obj2nid(params->prf->algorithm) : NID_hmacWithSHA1;
  if (EVP_PBE_find(EVP_PBE_TYPE_PRF, prf, nullptr, &scheme.md_nid, nullptr) != 1) {
    return {Protection::kUnsupported};
  }
  return scheme;
}

// ScryptWork: scrypt-params ::= SEQUENCE { salt, costParameter (N), blockSize (r),
// parallelizationParameter (p), keyLength OPTIONAL } (RFC 7914 section 7.1). The work grows
// with N x r x p; OpenSSL bounds only the memory, which p does not enlarge.
Scheme ScryptWork(const ASN1_TYPE* parameter) {
  const auto params = Unpack<ScryptParamsPtr>(ASN1_ITEM_rptr(SCRYPT_PARAMS), parameter);
  if (!params) return {Protection::kMalformed};
  const std::optional<std::uint64_t> n = Count(params->costParameter, 0);
  const std::optional<std::uint64_t> r = Count(params->blockSize, 0);
  const std::optional<std::uint64_t> p = Count(params->parallelizationParameter, 0);
  if (!n || !r || !p) return {Protection::kMalformed};
  // Compared by division, so that no product can overflow.
  const bool too_much = *r != 0 && *p != 0 && *n > kMaxScryptWork / *r / *p;
  return {too_much ? Protection::kTooMuchWork : Protection::kUsable};
}

// Pbes2Scheme: PBES2-params ::= SEQUENCE { keyDerivationFunc, encryptionScheme } (RFC 8018
// appendix A.4).
Scheme Pbes2Scheme(const ASN1_TYPE* parameter) {
  const auto params = Unpack<Pbe2ParamPtr>(ASN1_ITEM_rptr(PBE2PARAM), parameter);
  if (!params || params->keyfunc == nullptr || params->encryption == nullptr) {
    return {Protection::kMalformed};
  }
  Scheme scheme;
  switch (OBJ_obj2nid(params->keyfunc->algorithm)) {
    case NID_id_pbkdf2:
      scheme = Pbkdf2Work(params->keyfunc->parameter);
      scheme.kdf = OSSL_KDF_NAME_PBKDF2;
      break;
    case NID_id_scrypt:
      scheme = ScryptWork(params->keyfunc->parameter);
      scheme.kdf = OSSL_KDF_NAME_SCRYPT;
      break;
    default:
      return {Protection::kUnsupported};
  }
  if (scheme.work != Protection::kUsable) return scheme;
  scheme.cipher_nid = OBJ_obj2nid(params->encryption->algorithm);
  if (scheme.cipher_nid == NID_undef) return {Protection::kUnsupported};
  return scheme;
}

// ReadScheme: what `alg` names. PBES1 and the PKCS#12 schemes carry PBEParameter ::= SEQUENCE
// { salt OCTET STRING, iterationCount INTEGER } (RFC 8018 appendix A.3, RFC 7292 appendix C);
// their cipher and digest follow from the scheme's identifier.
std::optional<Scheme> ReadScheme(const X509_ALGOR* alg) {
  if (alg == nullptr) return Scheme{Protection::kMalformed};
  const int nid = OBJ_obj2nid(alg->algorithm);
  if (nid == NID_pbes2) return Pbes2Scheme(alg->parameter);
  Scheme scheme;
  EVP_PBE_KEYGEN* keygen = nullptr;
  if (EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, &scheme.cipher_nid, &scheme.md_nid, &keygen) != 1) {
    return std::nullopt;  // no password-based scheme OpenSSL knows
  }
  // PKCS#5 v1 derives with PBKDF1, which only the legacy provider has.
  scheme.kdf = keygen == &PKCS12_PBE_keyivgen ? kPkcs12Kdf : OSSL_KDF_NAME_PBKDF1;
  const auto params = Unpack<PbeParamPtr>(ASN1_ITEM_rptr(PBEPARAM), alg->parameter);
  const std::optional<std::uint64_t> iterations =
      params ? Count(params->iter, 1) : std::nullopt;
  if (!iterations) return Scheme{Protection::kMalformed};
  if (*iterations > kMaxPbeIterations) scheme.work = Protection::kTooMuchWork;
  return scheme;
}

// Fetchable: whether `fetch` finds the algorithm `name` in `ctx` (null: nothing is needed),
// asking once more after the legacy provider is loaded.
template <typename Ptr, typename Fetch>
bool Fetchable(OSSL_LIB_CTX* ctx, const char* name, Fetch fetch) {
  if (name == nullptr) return true;
  if (Ptr(fetch(ctx, name, nullptr))) return true;
  return LoadLegacyAlgorithms(ctx) && Ptr(fetch(ctx, name, nullptr));
}

// NameOf: OpenSSL's name of `nid`; null for NID_undef (nothing needed), "" for a nid it cannot
// name (which nothing fetches).
const char* NameOf(int nid) {
  if (nid == NID_undef) return nullptr;
  const char* name = OBJ_nid2sn(nid);
  return name != nullptr ? name : "";
}

}  // namespace

Protection CheckPbeWorkFactor(const X509_ALGOR* alg) {
  const std::optional<Scheme> scheme = ReadScheme(alg);
  ERR_clear_error();
  return scheme ? scheme->work : Protection::kUsable;
}

Protection CheckPbeProtection(const X509_ALGOR* alg, OSSL_LIB_CTX* ctx) {
  const std::optional<Scheme> scheme = ReadScheme(alg);
  Protection out = Protection::kUnsupported;
  if (scheme && scheme->work != Protection::kUsable) {
    out = scheme->work;
  } else if (scheme && Fetchable<EvpKdfPtr>(ctx, scheme->kdf, EVP_KDF_fetch) &&
             Fetchable<EvpCipherPtr>(ctx, NameOf(scheme->cipher_nid), EVP_CIPHER_fetch) &&
             Fetchable<EvpMdPtr>(ctx, NameOf(scheme->md_nid), EVP_MD_fetch)) {
    out = Protection::kUsable;
  }
  ERR_clear_error();
  return out;
}

bool IterationsWithinBound(const ASN1_INTEGER* iter) {
  const std::optional<std::uint64_t> iterations = Count(iter, 1);
  ERR_clear_error();
  return iterations && *iterations <= kMaxPbeIterations;
}

}  // namespace platform::crypt
