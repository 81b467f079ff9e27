// A reader at the other end of a FIFO that a test's writer is to fill: a forked copy of the test
// that takes what the writers bring until the last of them closes, and never leaves the test
// waiting on it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/forked_child.h"
#include "tests/support/scratch_folder.h"

namespace testing_support {

// FifoReader: the FIFO `fifo` open for reading from construction on (so a writer's open never
// waits), read in a forked child until a writer has come and every writer has closed.
class FifoReader {
 public:
  explicit FifoReader(const std::filesystem::path& fifo);
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  bool started() const { return child_ && child_->started(); }
  // Finish: once the writer is done, the bytes read (empty when no writer wrote any); nullopt
  // when the reader failed. A reader still waiting for a writer is released, or killed when
  // the name no longer is a FIFO.
  std::optional<std::string> Finish();

 private:
  std::filesystem::path fifo_;
  ScratchFolder capture_{"nodrim-fifo-read-"};
  std::optional<ForkedChild> child_;
};

}  // namespace testing_support
