// The process-wide list of library contexts in use; the latest one is LibraryContext().
#include "platform/crypt/library_context.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace platform::crypt {
namespace {

std::mutex g_mutex;
// Every context in use, in the order given; a test process may build several engines.
std::vector<OSSL_LIB_CTX*> g_in_use;
// The latest of g_in_use, read without the lock on every parse.
std::atomic<OSSL_LIB_CTX*> g_current{nullptr};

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
}

OSSL_LIB_CTX* LibraryContext() { return g_current.load(); }

}  // namespace platform::crypt
