// Acquiring the engine's verify-only context, strongest form first.
#include "crypto/engine/verify_provider.h"

namespace vardec {

VerifyProvider::~VerifyProvider() {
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
    return p;
  }
  return nullptr;
}

}  // namespace vardec
