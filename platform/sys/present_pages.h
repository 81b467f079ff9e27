// MakePresent: fresh pages made present and writable just before code fills them, in one call
// to the kernel instead of one fault each.
#pragma once

#include <cstddef>

namespace platform {

// kMakePresentFrom: the least size worth a call: smaller ranges mostly sit on pages the
// allocator already holds.
inline constexpr std::size_t kMakePresentFrom = std::size_t{64} << 10;

// MakePresent: the pages of [p, p + size) (widened to whole pages) made present for writing
// where the kernel can (Linux 5.14 and later); true when they are. Ranges below
// kMakePresentFrom, and a kernel without the advice, give false: their pages then fault in one
// by one as they are written, as they would without it. Pages already present cost a walk of
// their table only. A large buffer filled in order is best made present piece by piece just
// ahead of its writer, so that the zeroed pages are still in the cache when they are filled.
bool MakePresent(void* p, std::size_t size);

// MakePresentAvailable: whether MakePresent still asks the kernel; false once the kernel
// refused the advice as unknown.
bool MakePresentAvailable();

// AdviseHugePages: the whole 2 MiB pieces inside [p, p + size) marked for huge pages, for a
// large buffer that will be filled whole: each of them is then made present, or faulted in,
// as one page (one table entry and one fault instead of 512, which a virtual machine that
// shadows page tables makes dear). Advice only: nothing changes where the kernel declines.
void AdviseHugePages(void* p, std::size_t size);

// ScopedNoMakePresent: for tests of the fallback: while it lives MakePresent acts as on a
// kernel without the advice; it restores what it found. Not for use while other threads
// allocate.
class ScopedNoMakePresent {
 public:
  ScopedNoMakePresent();
  ~ScopedNoMakePresent();
  ScopedNoMakePresent(const ScopedNoMakePresent&) = delete;
  ScopedNoMakePresent& operator=(const ScopedNoMakePresent&) = delete;

 private:
  bool was_available_;
};

}  // namespace platform
