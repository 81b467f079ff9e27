// Acquiring the engine's library context, strongest form first, and handing it to the platform.
#include "crypto/engine/verify_provider.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include "platform/crypt/library_context.h"

namespace vardec {

VerifyProvider::~VerifyProvider() {
  if (in_use_) platform::crypt::StopUsingLibraryContext(ctx_);
  if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
  if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
  if (ctx_ != nullptr) OSSL_LIB_CTX_free(ctx_);
}

LibCtxPtr AcquireVerifyProvider() {
  for (bool with_legacy : {true, false}) {
    auto p = std::make_unique<VerifyProvider>();
    p->ctx_ = OSSL_LIB_CTX_new();
    if (p->ctx_ == nullptr) continue;
    p->default_ = OSSL_PROVIDER_load(p->ctx_, "default");
    if (p->default_ == nullptr) continue;
    if (with_legacy) {
      p->legacy_ = OSSL_PROVIDER_load(p->ctx_, "legacy");
      if (p->legacy_ == nullptr) continue;
    }
    platform::crypt::UseLibraryContext(p->ctx_);
    p->in_use_ = true;
    return p;
  }
  return nullptr;
}

}  // namespace vardec
