// PresentAhead: the thread that makes a buffer's pieces present ahead of its reader.
#include "crypto/create_shared/present_pages.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace vardec {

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

}  // namespace vardec
