// Reading, replacing and locking hive files.
#include "platform/registry/hive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <limits>
#include <string>
#include <system_error>

#include "platform/registry/hive_text.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/regular_file.h"
#include "platform/win_error.h"

namespace platform::registry {
namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

FileStamp StampOf(const struct stat& st) {
  FileStamp s;
  s.exists = true;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  s.ctime_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return s;
}

bool IsMissing(int err) { return err == ENOENT || err == ENOTDIR; }

// RemoveOldTempFiles: the "<hive>.XXXXXX" files beside `path`, temporary names that the atomic
// writes never take; under the hive's lock no writer is at work, so each is a killed writer's.
void RemoveOldTempFiles(const std::filesystem::path& path) {
  const std::string prefix = path.filename().string() + ".";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(path.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const bool random = std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                                    [](unsigned char c) { return std::isalnum(c) != 0; });
    if (random && it->is_regular_file(ec)) ::unlink(it->path().c_str());
  }
}

// EnsureFolder: makes `dir` (and its parents) when missing, the made ones with mode 0700.
bool EnsureFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return true;
  if (!dir.has_parent_path() || dir.parent_path() == dir) return false;
  if (!EnsureFolder(dir.parent_path())) return false;
  if (::mkdir(dir.c_str(), kFolderMode) != 0 && errno != EEXIST) return false;
  return std::filesystem::is_directory(dir, ec);
}

}  // namespace

LONG StatHive(const std::filesystem::path& path, FileStamp* stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    *stamp = FileStamp{};
    return IsMissing(errno) ? ERROR_SUCCESS : ERROR_CANTREAD;
  }
  *stamp = StampOf(st);
  return ERROR_SUCCESS;
}

LONG ReadHive(const std::filesystem::path& path, RegNode& root, FileStamp* stamp,
              TrustedOwner owner) {
  // A FIFO or device under the hive's name is refused at once: waiting for a FIFO's writer would
  // hang every registry call of the process.
  int open_error = 0;
  UniqueFd fd = OpenRegularFile(path, &open_error);
  if (fd.get() < 0) {
    *stamp = FileStamp{};
    if (!IsMissing(open_error)) return ERROR_CANTREAD;
    // Nothing to read yet; a hive written into a folder others may change would not stay ours.
    return CheckTrustedFolder(path.parent_path(), owner) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return ERROR_CANTREAD;
  if (!CheckTrustedFile(path, fd.get(), owner)) {
    *stamp = StampOf(st);
    return ERROR_ACCESS_DENIED;
  }
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  if (!ReadToEnd(fd.get(), std::numeric_limits<std::size_t>::max(), &text)) {
    return ERROR_CANTREAD;
  }
  *stamp = StampOf(st);
  return ParseHive(text, root) ? ERROR_SUCCESS : ERROR_BADDB;
}

LONG WriteHive(const std::filesystem::path& path, std::string_view text, FileStamp* stamp) {
  // A text the reader would refuse would lock every later call out of the hive.
  RegNode check;
  if (!ParseHive(text, check)) return ERROR_CANTWRITE;
  const std::filesystem::path dir = path.parent_path();
  if (!EnsureFolder(dir)) return ERROR_CANTWRITE;
  // Under the hive's lock no other writer of this folder's hives is at work; what an earlier,
  // killed writer left goes now.
  RemoveStaleTempFiles(dir);
  RemoveOldTempFiles(path);
  AtomicFile file;
  if (!file.Open(path, {kFileMode, false, false}) || !file.Write(text.data(), text.size())) {
    return ERROR_CANTWRITE;
  }
  const bool committed = file.Commit();
  if (!file.committed()) return ERROR_CANTWRITE;
  // The descriptor still names the new file; its stamp is taken after the rename, which
  // changes the inode's ctime.
  struct stat st {};
  if (::fstat(file.fd(), &st) == 0) {
    *stamp = StampOf(st);
  } else {
    *stamp = FileStamp{};
  }
  return committed ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LONG HiveLock::Acquire(const std::filesystem::path& hive_path) {
  if (!EnsureFolder(hive_path.parent_path())) return ERROR_CANTWRITE;
  const std::string lock_path = hive_path.string() + ".lock";
  fd_.Reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kFileMode));
  if (!fd_) return ERROR_CANTWRITE;
  while (::flock(fd_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

}  // namespace platform::registry
