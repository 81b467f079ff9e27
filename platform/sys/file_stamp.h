// FileStamp: what tells one version of a file or folder from another (identity, size, times),
// so that a cache of what was read from it can tell when to read it again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// ReadFileStamp: the stamp of `path` (links followed); nullopt when it cannot be examined.
std::optional<FileStamp> ReadFileStamp(const std::filesystem::path& path);

// IsSettledStamp: whether the last change the stamp records lies far enough in the past that a
// further change gets other times. File systems keep times from a coarse clock, so a change in
// the same tick as the one stamped may leave the times as they are; a cache keeps what it read
// under a stamp only once the stamp has settled.
bool IsSettledStamp(const FileStamp& stamp);

}  // namespace platform
