// MakePresent: MADV_POPULATE_WRITE, remembered as unknown after the kernel's first EINVAL.
#include "platform/sys/present_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace platform {
namespace {

// Cleared when the kernel does not know the advice (EINVAL for an aligned range of our own
// memory), so that it is not asked again for every piece.
std::atomic<bool> available{true};

}  // namespace

bool MakePresent(void* p, std::size_t size) {
  if (size < kMakePresentFrom || !available.load(std::memory_order_relaxed)) return false;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + size;
  if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0) {
    return true;
  }
  // Other errors (no memory now) concern these pages only; their writer meets the same
  // condition and reports it as it would have.
  if (errno == EINVAL) available.store(false, std::memory_order_relaxed);
  return false;
}

bool MakePresentAvailable() { return available.load(std::memory_order_relaxed); }

void AdviseHugePages(void* p, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
  if (size == 0 || start + size < start || end <= begin) return;
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

ScopedNoMakePresent::ScopedNoMakePresent() : was_available_(available.exchange(false)) {}

ScopedNoMakePresent::~ScopedNoMakePresent() { available.store(was_available_); }

}  // namespace platform
