// MakePresent: fresh pages made present and writable ahead of whatever fills them, in one call
// to the kernel instead of one fault each.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace vardec {

// kMakePresentFrom: the least size worth a call: smaller buffers mostly sit on pages the
// allocator already holds.
inline constexpr std::size_t kMakePresentFrom = std::size_t{64} << 10;

// kPresentPiece: the piece of a large read whose pages are made present at a time, by
// ReadExactly just before it reads into it and by PresentAhead ahead of the reader.
inline constexpr std::size_t kPresentPiece = std::size_t{8} << 20;

// MakePresent: the pages of [p, p + size) (widened to whole pages) made present for writing,
// where the kernel can (Linux 5.14 and later); true when they are. False when the kernel
// cannot: the pages then fault in one by one as they are written, as they would without it.
// Pages already present cost a walk of their table only.
bool MakePresent(void* p, std::size_t size);

// MakePresentAvailable: whether MakePresent still asks the kernel; false once the kernel
// refused the advice as unknown.
bool MakePresentAvailable();

// PresentAhead: the pages of a buffer being read into made present on a thread of its own,
// piece by piece a little ahead of the reader (ReadExactly, given the object, tells it how far
// it got): where fresh memory is dear (a virtual machine whose host backs each page on first
// touch) the reader then finds its pieces ready, and reading keeps pace with a digest of what
// was read; where it is cheap, the pages are still in the cache when the reader fills them.
// Small buffers, and a kernel without the advice, get no thread; the reader makes its pieces
// present itself. The buffer must outlive the object, whose destructor stops the thread and
// waits for it.
class PresentAhead {
 public:
  PresentAhead(void* p, std::size_t size);
  ~PresentAhead();
  PresentAhead(const PresentAhead&) = delete;
  PresentAhead& operator=(const PresentAhead&) = delete;

  // Filled: the reader filled the bytes before `end` (ignored outside the buffer).
  void Filled(const void* end);

 private:
  char* const begin_;
  const std::size_t size_;
  std::atomic<std::size_t> filled_{0};  // what the reader filled; past size_: stop
  std::thread thread_;
};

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
