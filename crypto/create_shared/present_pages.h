// MakePresent: fresh pages made present and writable ahead of whatever fills them, in one call
// to the kernel instead of one fault each.
#pragma once

#include <cstddef>

namespace vardec {

// kMakePresentFrom: the least size worth a call: smaller buffers mostly sit on pages the
// allocator already holds.
inline constexpr std::size_t kMakePresentFrom = std::size_t{64} << 10;

// MakePresent: the pages of [p, p + size) (widened to whole pages) made present for writing,
// where the kernel can (Linux 5.14 and later); true when they are. False when the kernel
// cannot: the pages then fault in one by one as they are written, as they would without it.
// Pages already present cost a walk of their table only.
bool MakePresent(void* p, std::size_t size);

// MakePresentAvailable: whether MakePresent still asks the kernel; false once the kernel
// refused the advice as unknown.
bool MakePresentAvailable();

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

}  // namespace vardec
