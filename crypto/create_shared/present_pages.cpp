// MakePresent: MADV_POPULATE_WRITE, remembered as unknown after the kernel's first EINVAL.
#include "crypto/create_shared/present_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace vardec {
namespace {

// Cleared when the kernel does not know the advice (EINVAL for an aligned range of our own
// memory), so that it is not asked again for every buffer.
std::atomic<bool> available{true};

}  // namespace

bool MakePresent(void* p, std::size_t size) {
  if (size == 0 || !available.load(std::memory_order_relaxed)) return false;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + size;
  if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0)
    return true;
  // Other errors (no memory now, a hardware fault) concern these pages only; their writer
  // meets the same condition and reports it as it would have.
  if (errno == EINVAL) available.store(false, std::memory_order_relaxed);
  return false;
}

bool MakePresentAvailable() { return available.load(std::memory_order_relaxed); }

PresentAhead::PresentAhead(void* p, std::size_t size)
    : begin_(static_cast<char*>(p)), size_(size) {
  // The first piece is the reader's own, made present as it reads; a thread is worth it from
  // a few pieces on.
  if (size < 4 * kPresentPiece || !MakePresentAvailable()) return;
  try {
    thread_ = std::thread([this] {
      // Two pieces beyond the reader: enough to keep ahead of it, near enough that what was
      // made present is still in the cache when the reader fills it.
      constexpr std::size_t kLead = 2 * kPresentPiece;
      for (std::size_t at = kPresentPiece; at < size_; at += kPresentPiece) {
        std::size_t filled = filled_.load(std::memory_order_acquire);
        while (filled <= size_ && at >= filled + kLead) {
          filled_.wait(filled, std::memory_order_acquire);
          filled = filled_.load(std::memory_order_acquire);
        }
        if (filled > size_) return;  // stopped
        if (!MakePresent(begin_ + at, std::min(kPresentPiece, size_ - at))) return;
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the reader makes each piece present itself.
  }
}

PresentAhead::~PresentAhead() {
  filled_.store(size_ + 1, std::memory_order_release);
  filled_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void PresentAhead::Filled(const void* end) {
  if (!thread_.joinable()) return;
  const char* const at = static_cast<const char*>(end);
  if (at < begin_ || at > begin_ + size_) return;
  filled_.store(static_cast<std::size_t>(at - begin_), std::memory_order_release);
  filled_.notify_one();
}

ScopedNoMakePresent::ScopedNoMakePresent() : was_available_(available.exchange(false)) {}

ScopedNoMakePresent::~ScopedNoMakePresent() { available.store(was_available_); }

}  // namespace vardec
