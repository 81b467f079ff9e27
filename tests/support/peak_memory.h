// PeakMemory: how far this process's resident set rose at its peak over a stretch of a test,
// read from the kernel's own accounting, so a test can bound what an operation held at once.
#pragma once

namespace testing_support {

class PeakMemory {
 public:
  // Restarts the kernel's peak of the resident set from the current one and notes that.
  PeakMemory();

  // GrowthMiB: the peak since construction less the resident set at construction, in MiB.
  // Where the kernel refuses to restart its peak, the rise of the peak itself (never more
  // than the true growth).
  double GrowthMiB() const;

 private:
  long start_kib_ = 0;  // the resident set, or the peak when it could not be restarted
  bool restarted_ = false;
};

}  // namespace testing_support
