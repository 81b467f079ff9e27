// The crypto module's OpenSSL library context (the engine's verifyProv): a private context with
// the default provider, and the legacy one (RC2, RC4, DES, MD4) once an operation asks for it
// (platform::crypt::LoadLegacyAlgorithms). While it lives it is the context of platform/crypt
// (platform/crypt/library_context.h).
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
  // Withdraws the context from platform/crypt (which unloads a legacy provider it loaded), then
  // unloads the default provider and frees it.
  ~VerifyProvider();

  OSSL_LIB_CTX* libctx() const { return ctx_; }

 private:
  friend std::unique_ptr<VerifyProvider> AcquireVerifyProvider();
  OSSL_LIB_CTX* ctx_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  bool in_use_ = false;
};
using VerifyProviderPtr = std::unique_ptr<VerifyProvider>;

// AcquireVerifyProvider: a context with the default provider; empty when it cannot be had. The
// context becomes platform/crypt's (UseLibraryContext) until the provider is destroyed.
VerifyProviderPtr AcquireVerifyProvider();

}  // namespace vardec
