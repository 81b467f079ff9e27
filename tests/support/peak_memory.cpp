// The peak resident set from /proc/self/status, restarted through /proc/self/clear_refs.
#include "tests/support/peak_memory.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace testing_support {
namespace {

// StatusKiB: a "Vm...:" field of /proc/self/status in KiB, -1 when it is missing.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) {
      return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    }
  }
  return -1;
}

// RestartPeak: "5" restarts the peak (VmHWM) from the current resident set (Linux 4.0 on).
bool RestartPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

}  // namespace

PeakMemory::PeakMemory() {
  restarted_ = RestartPeak();
  start_kib_ = StatusKiB(restarted_ ? "VmRSS:" : "VmHWM:");
}

double PeakMemory::GrowthMiB() const {
  const long peak = StatusKiB("VmHWM:");
  if (peak < 0 || start_kib_ < 0) return 0;
  return static_cast<double>(peak - start_kib_) / 1024.0;
}

}  // namespace testing_support
