// Acquiring the engine's library context and handing it to the platform.
#include "crypto/engine/verify_provider.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include "platform/crypt/library_context.h"

namespace vardec {

VerifyProvider::~VerifyProvider() {
  if (in_use_) platform::crypt::StopUsingLibraryContext(ctx_);
  if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
  if (ctx_ != nullptr) OSSL_LIB_CTX_free(ctx_);
}

VerifyProviderPtr AcquireVerifyProvider() {
  auto p = std::make_unique<VerifyProvider>();
  p->ctx_ = OSSL_LIB_CTX_new();
  if (p->ctx_ == nullptr) return nullptr;
  // Only the default provider: loading the legacy one costs a fresh process more than a
  // signature's own start-up, and most operations never ask for its algorithms.
  p->default_ = OSSL_PROVIDER_load(p->ctx_, "default");
  if (p->default_ == nullptr) return nullptr;
  platform::crypt::UseLibraryContext(p->ctx_);
  p->in_use_ = true;
  return p;
}

}  // namespace vardec
