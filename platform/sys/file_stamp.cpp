// File stamps from stat, and whether a stamp is old enough to stand for its file's contents.
#include "platform/sys/file_stamp.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>

namespace platform {
namespace {

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Several ticks of the coarsest kernel clock that stamps files (10 ms at HZ=100).
constexpr std::int64_t kSettleNs = 50'000'000;

}  // namespace

std::optional<FileStamp> ReadFileStamp(const std::filesystem::path& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, static_cast<std::int64_t>(st.st_size),
                   Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

bool IsSettledStamp(const FileStamp& stamp) {
  timespec now {};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  return Nanoseconds(now) - std::max(stamp.modified_ns, stamp.changed_ns) >= kSettleNs;
}

}  // namespace platform
