// Hive files on disk: reading with the file's identity, and atomic, cross-process serialised
// replacement through AtomicFile.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "platform/registry/hive.h"
#include "platform/sys/trusted_file.h"
#include "platform/sys/unique_fd.h"
#include "platform/win_types.h"

namespace platform::registry {

// FileStamp: what tells one version of a hive file from another. Every write replaces the file,
// so a new inode; size and times catch edits in place.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long mtime_ns = 0;
  long long ctime_ns = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// StatHive: the stamp of the file at `path` (exists == false when there is none). Returns
// ERROR_SUCCESS, or ERROR_CANTREAD when the file cannot be examined.
LONG StatHive(const std::filesystem::path& path, FileStamp* stamp);

// ReadHive: parses the file at `path` into the empty tree `root` and stores the stamp of the
// version read. A missing file is an empty hive. A hive decides what the system trusts and
// loads, so a file or folder that `owner` may not own, or that others may write, is refused
// (platform/sys/trusted_file.h). Returns ERROR_SUCCESS, ERROR_CANTREAD, ERROR_ACCESS_DENIED
// (refused), or ERROR_BADDB when the file is not a well-formed hive.
LONG ReadHive(const std::filesystem::path& path, RegNode& root, FileStamp* stamp,
              TrustedOwner owner = TrustedOwner::kUser);

// WriteHive: replaces the file at `path` atomically with `text` (mode 0600; the folder is made
// with mode 0700 when missing) and stores the stamp of the new file; temporary files of killed
// writers in the folder are removed first. The caller holds the hive's HiveLock. Returns
// ERROR_SUCCESS or ERROR_CANTWRITE, also for a text ParseHive refuses; on failure the old file
// stays.
LONG WriteHive(const std::filesystem::path& path, std::string_view text, FileStamp* stamp);

// HiveLock: an exclusive flock on "<hive>.lock" beside the hive, which serialises the writers
// of all processes. Released when destroyed.
class HiveLock {
 public:
  HiveLock() = default;
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;

  // Acquire: creates the folder and lock file as needed and waits for the lock. Returns
  // ERROR_SUCCESS or ERROR_CANTWRITE.
  LONG Acquire(const std::filesystem::path& hive_path);

 private:
  UniqueFd fd_;  // closing it releases the flock
};

}  // namespace platform::registry
