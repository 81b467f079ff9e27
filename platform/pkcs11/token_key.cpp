// Token keys as OpenSSL RSA keys with a method of their own: OpenSSL treats such a key as a
// foreign key and routes its private operations to the method, in any library context.
//
// The RSA method interface is deprecated in OpenSSL 3 but it is the one way to hand OpenSSL a
// key it cannot read without writing a whole provider.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/pkcs11/token_key.h"

#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>

#include "platform/pkcs11/cryptoki.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace platform::pkcs11 {
namespace {

// What a wrapped key keeps: its session and the private key's handle.
struct TokenKeyRef {
  TokenSessionRef session;
  ObjectHandle key = 0;
};

int g_key_index = -1;

void FreeTokenKeyRef(void* /*parent*/, void* ptr, CRYPTO_EX_DATA* /*ad*/, int /*idx*/,
                     long /*argl*/, void* /*argp*/) {
  delete static_cast<TokenKeyRef*>(ptr);
}

TokenKeyRef* RefOf(RSA* rsa) { return static_cast<TokenKeyRef*>(RSA_get_ex_data(rsa, g_key_index)); }

int PrivateEncrypt(int flen, const unsigned char* from, unsigned char* to, RSA* rsa,
                   int padding) {
  TokenKeyRef* ref = RefOf(rsa);
  if (ref == nullptr || flen < 0) return -1;
  unsigned long mechanism;
  if (padding == RSA_PKCS1_PADDING) mechanism = CKM_RSA_PKCS;
  else if (padding == RSA_NO_PADDING) mechanism = CKM_RSA_X_509;
  else return -1;
  const std::optional<std::vector<BYTE>> signature =
      ref->session->Sign(ref->key, mechanism, std::span(from, static_cast<size_t>(flen)));
  if (!signature || signature->size() > static_cast<size_t>(RSA_size(rsa))) return -1;
  std::memcpy(to, signature->data(), signature->size());
  return static_cast<int>(signature->size());
}

int PrivateDecrypt(int flen, const unsigned char* from, unsigned char* to, RSA* rsa,
                   int padding) {
  TokenKeyRef* ref = RefOf(rsa);
  if (ref == nullptr || flen < 0) return -1;
  ck_rsa_pkcs_oaep_params oaep{CKM_SHA_1, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED, nullptr, 0};
  unsigned long mechanism;
  const void* parameter = nullptr;
  unsigned long parameter_length = 0;
  if (padding == RSA_PKCS1_PADDING) {
    mechanism = CKM_RSA_PKCS;
  } else if (padding == RSA_PKCS1_OAEP_PADDING) {
    mechanism = CKM_RSA_PKCS_OAEP;
    parameter = &oaep;
    parameter_length = sizeof oaep;
  } else if (padding == RSA_NO_PADDING) {
    mechanism = CKM_RSA_X_509;
  } else {
    return -1;
  }
  std::optional<std::vector<BYTE>> plain = ref->session->Decrypt(
      ref->key, mechanism, parameter, parameter_length, std::span(from, static_cast<size_t>(flen)));
  if (!plain) return -1;
  int length = -1;
  if (plain->size() <= static_cast<size_t>(RSA_size(rsa))) {
    std::memcpy(to, plain->data(), plain->size());
    length = static_cast<int>(plain->size());
  }
  // The plain text is usually a content key.
  OPENSSL_cleanse(plain->data(), plain->size());
  return length;
}

// TokenMethod: OpenSSL's own RSA method with the private operations on the token; made once.
const RSA_METHOD* TokenMethod() {
  static RSA_METHOD* method = [] {
    g_key_index = RSA_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeTokenKeyRef);
    RSA_METHOD* m = RSA_meth_dup(RSA_PKCS1_OpenSSL());
    if (m == nullptr) return m;
    RSA_meth_set1_name(m, "token key");
    RSA_meth_set_priv_enc(m, PrivateEncrypt);
    RSA_meth_set_priv_dec(m, PrivateDecrypt);
    return m;
  }();
  return method;
}

}  // namespace

crypt::EvpPkeyPtr WrapTokenKey(TokenSessionRef session, ObjectHandle private_key,
                               EVP_PKEY* public_key) {
  if (public_key == nullptr || EVP_PKEY_get_base_id(public_key) != EVP_PKEY_RSA) {
    SetLastError(static_cast<DWORD>(NTE_BAD_ALGID));
    return nullptr;
  }
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  const RSA_METHOD* method = TokenMethod();
  RSA* rsa = method != nullptr ? RSA_new_method(nullptr) : nullptr;
  bool ok = rsa != nullptr && RSA_set_method(rsa, method) == 1 &&
            EVP_PKEY_get_bn_param(public_key, "n", &n) == 1 &&
            EVP_PKEY_get_bn_param(public_key, "e", &e) == 1 && RSA_set0_key(rsa, n, e, nullptr) == 1;
  if (ok) {
    n = e = nullptr;  // the key owns them now
    auto ref = std::make_unique<TokenKeyRef>(TokenKeyRef{std::move(session), private_key});
    ok = RSA_set_ex_data(rsa, g_key_index, ref.get()) == 1;
    if (ok) ref.release();  // freed with the key (FreeTokenKeyRef)
  }
  crypt::EvpPkeyPtr key(ok ? EVP_PKEY_new() : nullptr);
  if (key && EVP_PKEY_assign_RSA(key.get(), rsa) == 1) {
    return key;
  }
  key.reset();
  BN_free(n);
  BN_free(e);
  RSA_free(rsa);
  SetLastError(static_cast<DWORD>(NTE_NO_KEY));
  return nullptr;
}

}  // namespace platform::pkcs11
