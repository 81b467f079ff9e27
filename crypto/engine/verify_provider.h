// The crypto module's OpenSSL library context (the engine's verifyProv): a private context with
// the providers the module's algorithms need (default, and legacy for RC2, RC4, DES, MD4). While
// it lives it is the context of platform/crypt (platform/crypt/library_context.h).
#pragma once

#include <memory>

typedef struct ossl_lib_ctx_st OSSL_LIB_CTX;
typedef struct ossl_provider_st OSSL_PROVIDER;

namespace vardec {

// VerifyProvider: a library context and the providers loaded into it, released together.
class VerifyProvider {
 public:
  VerifyProvider() = default;
  VerifyProvider(const VerifyProvider&) = delete;
  VerifyProvider& operator=(const VerifyProvider&) = delete;
  // Withdraws the context from platform/crypt, then unloads the providers and frees it.
  ~VerifyProvider();

  OSSL_LIB_CTX* libctx() const { return ctx_; }
  bool has_legacy() const { return legacy_ != nullptr; }

 private:
  friend std::unique_ptr<VerifyProvider> AcquireVerifyProvider();
  OSSL_LIB_CTX* ctx_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
  bool in_use_ = false;
};
using LibCtxPtr = std::unique_ptr<VerifyProvider>;

// AcquireVerifyProvider: a context with the default and legacy providers; when the legacy one
// cannot be loaded, one with the default provider alone; empty when neither can be had. The
// context becomes platform/crypt's (UseLibraryContext) until the provider is destroyed.
LibCtxPtr AcquireVerifyProvider();

}  // namespace vardec
