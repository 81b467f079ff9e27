// One unique_ptr per OpenSSL handle type the system holds, each with its own deleter; every
// OpenSSL handle of the platform and the crypto module lives in one of these.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <climits>
#include <memory>
#include <span>
#include <vector>

namespace platform::crypt {

template <typename T, void (*Free)(T*)>
struct OsslDeleter {
  void operator()(T* p) const { Free(p); }
};

using X509Ptr = std::unique_ptr<X509, OsslDeleter<X509, X509_free>>;
using X509CrlPtr = std::unique_ptr<X509_CRL, OsslDeleter<X509_CRL, X509_CRL_free>>;
using X509NamePtr = std::unique_ptr<X509_NAME, OsslDeleter<X509_NAME, X509_NAME_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OsslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, OsslDeleter<BIO, BIO_free_all>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, OsslDeleter<PKCS12, PKCS12_free>>;
using Pkcs8InfoPtr =
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, OsslDeleter<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;
using X509SigPtr = std::unique_ptr<X509_SIG, OsslDeleter<X509_SIG, X509_SIG_free>>;
using Asn1IntegerPtr = std::unique_ptr<ASN1_INTEGER, OsslDeleter<ASN1_INTEGER, ASN1_INTEGER_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, OsslDeleter<BIGNUM, BN_free>>;
using EvpMdPtr = std::unique_ptr<EVP_MD, OsslDeleter<EVP_MD, EVP_MD_free>>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, OsslDeleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using EvpCipherPtr = std::unique_ptr<EVP_CIPHER, OsslDeleter<EVP_CIPHER, EVP_CIPHER_free>>;
using EvpKdfPtr = std::unique_ptr<EVP_KDF, OsslDeleter<EVP_KDF, EVP_KDF_free>>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OsslDeleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using CmsContentInfoPtr =
    std::unique_ptr<CMS_ContentInfo, OsslDeleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
// A stack that owns its certificates.
inline void FreeX509Stack(STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); }
using X509StackPtr = std::unique_ptr<STACK_OF(X509), OsslDeleter<STACK_OF(X509), FreeX509Stack>>;
using X509ExtensionPtr =
    std::unique_ptr<X509_EXTENSION, OsslDeleter<X509_EXTENSION, X509_EXTENSION_free>>;
using Asn1TimePtr = std::unique_ptr<ASN1_TIME, OsslDeleter<ASN1_TIME, ASN1_TIME_free>>;
using Asn1ObjectPtr = std::unique_ptr<ASN1_OBJECT, OsslDeleter<ASN1_OBJECT, ASN1_OBJECT_free>>;
using GeneralNamesPtr =
    std::unique_ptr<GENERAL_NAMES, OsslDeleter<GENERAL_NAMES, GENERAL_NAMES_free>>;
using IssuingDistPointPtr =
    std::unique_ptr<ISSUING_DIST_POINT, OsslDeleter<ISSUING_DIST_POINT, ISSUING_DIST_POINT_free>>;
// A SEQUENCE OF ANY that owns its elements.
inline void FreeAsn1TypeStack(ASN1_SEQUENCE_ANY* s) { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
using Asn1SequenceAnyPtr =
    std::unique_ptr<ASN1_SEQUENCE_ANY, OsslDeleter<ASN1_SEQUENCE_ANY, FreeAsn1TypeStack>>;
// The parameters of password-based protection (PKCS#5 PBES1/PBES2, PBKDF2, scrypt).
using PbeParamPtr = std::unique_ptr<PBEPARAM, OsslDeleter<PBEPARAM, PBEPARAM_free>>;
using Pbe2ParamPtr = std::unique_ptr<PBE2PARAM, OsslDeleter<PBE2PARAM, PBE2PARAM_free>>;
using Pbkdf2ParamPtr = std::unique_ptr<PBKDF2PARAM, OsslDeleter<PBKDF2PARAM, PBKDF2PARAM_free>>;
using ScryptParamsPtr =
    std::unique_ptr<SCRYPT_PARAMS, OsslDeleter<SCRYPT_PARAMS, SCRYPT_PARAMS_free>>;
// The contents of a PKCS#12 file: its authenticated safes and the bags of one safe.
inline void FreePkcs7Stack(STACK_OF(PKCS7) * s) { sk_PKCS7_pop_free(s, PKCS7_free); }
using Pkcs7StackPtr =
    std::unique_ptr<STACK_OF(PKCS7), OsslDeleter<STACK_OF(PKCS7), FreePkcs7Stack>>;
inline void FreeSafeBagStack(STACK_OF(PKCS12_SAFEBAG) * s) {
  sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free);
}
using SafeBagStackPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG),
                                        OsslDeleter<STACK_OF(PKCS12_SAFEBAG), FreeSafeBagStack>>;
using TsReqPtr = std::unique_ptr<TS_REQ, OsslDeleter<TS_REQ, TS_REQ_free>>;
using TsRespPtr = std::unique_ptr<TS_RESP, OsslDeleter<TS_RESP, TS_RESP_free>>;
using TsRespCtxPtr = std::unique_ptr<TS_RESP_CTX, OsslDeleter<TS_RESP_CTX, TS_RESP_CTX_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, OsslDeleter<X509_STORE, X509_STORE_free>>;
using X509StoreCtxPtr =
    std::unique_ptr<X509_STORE_CTX, OsslDeleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using OsslLibCtxPtr = std::unique_ptr<OSSL_LIB_CTX, OsslDeleter<OSSL_LIB_CTX, OSSL_LIB_CTX_free>>;
// A provider loaded into a context; it must die before its context (declare it after).
inline void UnloadProvider(OSSL_PROVIDER* p) { OSSL_PROVIDER_unload(p); }
using OsslProviderPtr = std::unique_ptr<OSSL_PROVIDER, OsslDeleter<OSSL_PROVIDER, UnloadProvider>>;

// OsslBuffer: memory OpenSSL allocated for us (a text, an encoding), released with OPENSSL_free.
struct OsslFree {
  void operator()(void* p) const { OPENSSL_free(p); }
};
template <typename T>
using OsslBuffer = std::unique_ptr<T, OsslFree>;

// ToDer: `value` encoded by its OpenSSL i2d function, or empty when it cannot be encoded.
template <typename T>
std::vector<unsigned char> ToDer(int (*i2d)(const T*, unsigned char**), const T* value) {
  const int n = value != nullptr ? i2d(value, nullptr) : -1;
  if (n <= 0) return {};
  std::vector<unsigned char> der(static_cast<size_t>(n));
  unsigned char* p = der.data();
  if (i2d(value, &p) != n) return {};
  return der;
}

// DecodeInto: `der` decoded by its OpenSSL d2i function into `fresh`, an object its *_new_ex
// made in a library context (ownership taken), so that whatever the object fetches later comes
// from that context. The object when `der` holds exactly one such element; empty otherwise.
template <typename Ptr, typename T>
Ptr DecodeInto(T* fresh, T* (*d2i)(T**, const unsigned char**, long),
               std::span<const unsigned char> der) {
  // On a failed decode OpenSSL frees the object and nulls the pointer, or leaves it to us.
  const unsigned char* p = der.data();
  const bool fits = fresh != nullptr && !der.empty() && der.size() <= LONG_MAX;
  T* decoded = fits ? d2i(&fresh, &p, static_cast<long>(der.size())) : nullptr;
  Ptr owner(fresh);
  if (decoded == nullptr || p != der.data() + der.size()) return Ptr();
  return owner;
}

}  // namespace platform::crypt
