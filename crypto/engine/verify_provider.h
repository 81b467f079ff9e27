// The engine's verify-only cryptographic context: a private OpenSSL library context with the
// providers the module's algorithms need (default, and legacy for RC2, RC4, DES, MD4).
#pragma once

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <memory>

namespace vardec {

// VerifyProvider: a library context and the providers loaded into it, released together.
class VerifyProvider {
 public:
  VerifyProvider() = default;
  VerifyProvider(const VerifyProvider&) = delete;
  VerifyProvider& operator=(const VerifyProvider&) = delete;
  ~VerifyProvider();

  OSSL_LIB_CTX* libctx() const { return ctx_; }
  bool has_legacy() const { return legacy_ != nullptr; }

 private:
  friend std::unique_ptr<VerifyProvider> AcquireVerifyProvider();
  OSSL_LIB_CTX* ctx_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
};
using LibCtxPtr = std::unique_ptr<VerifyProvider>;

// AcquireVerifyProvider: a context with the default and legacy providers; when the legacy one
// cannot be loaded, one with the default provider alone; empty when neither can be had.
LibCtxPtr AcquireVerifyProvider();

}  // namespace vardec
