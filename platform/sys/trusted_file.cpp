// The ownership and mode check of files that decide trust, and the line that reports a refusal.
#include "platform/sys/trusted_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace platform {
namespace {

// Keeps only the permission, setuid, setgid and sticky bits and prints them as four octal digits;
// S_IFREG | 0646 gives "0646".
std::string OctalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// A bare name such as "trust.hive" has no parent, so its folder is taken to be "." (the working
// folder).
std::filesystem::path FolderOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

}  // namespace

// The owner is checked before the mode, so a file failing both reports only its owner. Root is
// accepted only with kUserOrRoot, and the effective uid is used, not the real one.
std::string UntrustedReason(const struct stat& st, TrustedOwner owner) {
  const bool owner_ok =
      st.st_uid == ::geteuid() || (owner == TrustedOwner::kUserOrRoot && st.st_uid == 0);
  if (!owner_ok) return "owned by user " + std::to_string(st.st_uid);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "writable by group or others (mode " + OctalMode(st.st_mode) + ")";
  }
  return {};
}

// One lock covers both the duplicate check and the print, so two threads refusing the same file
// and reason print one line. The set lives for the whole process.
void ReportUntrustedFile(const std::filesystem::path& path, const std::string& reason) {
  static std::mutex mutex;
  static auto* reported = new std::set<std::pair<std::string, std::string>>();
  const std::lock_guard guard(mutex);
  if (!reported->emplace(path.string(), reason).second) return;
  // errno is saved so fprintf cannot change what the caller sees.
  const int saved = errno;
  std::fprintf(stderr, "nodrim: ignoring %s: %s\n", path.c_str(), reason.c_str());
  errno = saved;
}

bool CheckTrustedFolder(const std::filesystem::path& folder, TrustedOwner owner) {
  struct stat st {};
  // A missing folder (ENOENT, ENOTDIR) counts as trusted. Any other stat failure returns false
  // without printing a line.
  if (::stat(folder.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  const std::string reason = UntrustedReason(st, owner);
  if (reason.empty()) return true;
  ReportUntrustedFile(folder, reason);
  return false;
}

namespace {

// CheckFileThenFolder: the check of the file `fd`, found at `path`, and then of its folder's
// status, which `stat_folder` gives (false when it cannot).
template <typename StatFolder>
bool CheckFileThenFolder(const std::filesystem::path& path, int fd, TrustedOwner owner,
                         StatFolder stat_folder) {
  struct stat st {};
  // A failed fstat refuses the file silently; only judged refusals are reported.
  if (::fstat(fd, &st) != 0) return false;
  const std::string reason = UntrustedReason(st, owner);
  if (!reason.empty()) {
    ReportUntrustedFile(path, reason);
    return false;
  }
  struct stat folder {};
  if (!stat_folder(&folder)) return false;
  const std::string folder_reason = UntrustedReason(folder, owner);
  if (folder_reason.empty()) return true;
  // A folder refusal is reported under the file's path, with the folder's own reason after "its
  // folder is ".
  ReportUntrustedFile(path, "its folder is " + folder_reason);
  return false;
}

}  // namespace

bool CheckTrustedFile(const std::filesystem::path& path, int fd, TrustedOwner owner) {
  const std::filesystem::path parent = FolderOf(path);
  return CheckFileThenFolder(path, fd, owner, [&](struct stat* folder) {
    return ::stat(parent.c_str(), folder) == 0;
  });
}

bool CheckTrustedFileIn(const std::filesystem::path& path, int fd, int folder_fd,
                        TrustedOwner owner) {
  return CheckFileThenFolder(path, fd, owner, [&](struct stat* folder) {
    return ::fstat(folder_fd, folder) == 0;
  });
}

}  // namespace platform
