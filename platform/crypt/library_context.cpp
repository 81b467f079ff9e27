// The process-wide list of library contexts in use; the latest one is LibraryContext().
#include "platform/crypt/library_context.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/crypt/chain_engine.h"
#include "platform/crypt/machine_anchors.h"

namespace platform::crypt {
namespace {

std::mutex g_mutex;
// Every context in use, in the order given; a test process may build several engines.
std::vector<OSSL_LIB_CTX*> g_in_use;
// The latest of g_in_use, read without the lock on every parse.
std::atomic<OSSL_LIB_CTX*> g_current{nullptr};
// The legacy provider loaded into a context in use, unloaded when the context's last use goes.
std::vector<std::pair<OSSL_LIB_CTX*, OSSL_PROVIDER*>> g_legacy;

}  // namespace

void UseLibraryContext(OSSL_LIB_CTX* ctx) {
  if (ctx == nullptr) return;
  std::lock_guard guard(g_mutex);
  g_in_use.push_back(ctx);
  g_current.store(ctx);
}

void StopUsingLibraryContext(OSSL_LIB_CTX* ctx) {
  if (ctx == nullptr) return;
  std::lock_guard guard(g_mutex);
  auto last = std::find(g_in_use.rbegin(), g_in_use.rend(), ctx);
  if (last != g_in_use.rend()) g_in_use.erase(std::next(last).base());
  g_current.store(g_in_use.empty() ? nullptr : g_in_use.back());
  if (std::find(g_in_use.begin(), g_in_use.end(), ctx) != g_in_use.end()) return;
  // What the platform keeps between calls must not outlive the context it was parsed in.
  ForgetKeptTrustStore();
  ForgetParsedMachineAnchors();
  const auto legacy = std::find_if(g_legacy.begin(), g_legacy.end(),
                                   [ctx](const auto& entry) { return entry.first == ctx; });
  if (legacy == g_legacy.end()) return;
  OSSL_PROVIDER_unload(legacy->second);
  g_legacy.erase(legacy);
}

bool LoadLegacyAlgorithms(OSSL_LIB_CTX* ctx) {
  if (ctx == nullptr) return false;
  std::lock_guard guard(g_mutex);
  if (std::find(g_in_use.begin(), g_in_use.end(), ctx) == g_in_use.end()) return false;
  for (const auto& [loaded_into, provider] : g_legacy) {
    if (loaded_into == ctx) return true;
  }
  OSSL_PROVIDER* provider = OSSL_PROVIDER_load(ctx, "legacy");
  if (provider == nullptr) return false;
  g_legacy.emplace_back(ctx, provider);
  return true;
}

EvpMdPtr FetchDigestAlgorithm(OSSL_LIB_CTX* ctx, const char* name) {
  EvpMdPtr md(EVP_MD_fetch(ctx, name, nullptr));
  if (!md && LoadLegacyAlgorithms(ctx)) {
    ERR_clear_error();
    md.reset(EVP_MD_fetch(ctx, name, nullptr));
  }
  return md;
}

OSSL_LIB_CTX* LibraryContext() { return g_current.load(); }

}  // namespace platform::crypt
