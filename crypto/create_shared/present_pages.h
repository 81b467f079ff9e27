// PresentAhead: a buffer being read into made present piece by piece on a thread of its own,
// just ahead of its reader (the kernel call itself is the platform's MakePresent).
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

#include "platform/sys/present_pages.h"

namespace vardec {

using platform::kMakePresentFrom;
using platform::MakePresent;
using platform::MakePresentAvailable;
using platform::ScopedNoMakePresent;

// kPresentPiece: the piece of a large read whose pages are made present at a time, by
// ReadExactly just before it reads into it and by PresentAhead ahead of the reader.
inline constexpr std::size_t kPresentPiece = std::size_t{8} << 20;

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

}  // namespace vardec
