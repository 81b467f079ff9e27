// FileUpdate: the folder opened once, the final name's lock, and the old file opened in that
// folder without following a link or waiting on a FIFO.
#include "platform/sys/file_update.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {
namespace {

bool IsDeviceOrFifo(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode); }

// KindError: the errno OpenOld gives for a name that holds `mode`, 0 for a regular file.
int KindError(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  if (S_ISLNK(mode)) return ELOOP;
  if (S_ISDIR(mode)) return EISDIR;
  return EINVAL;
}

}  // namespace

bool FileUpdate::Begin(const std::filesystem::path& path) {
  End();
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") {
    errno = EISDIR;
    return false;
  }
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  UniqueFd dir_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd) return false;
  struct stat st {};
  const bool device =
      ::fstatat(dir_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      IsDeviceOrFifo(st.st_mode);
  if (!device && !lock_.Lock(dir_fd.get(), name)) return false;
  dir_fd_ = std::move(dir_fd);
  final_name_ = std::move(name);
  return true;
}

UniqueFd FileUpdate::OpenOld(int* error) const {
  *error = EBADF;
  if (!active()) return UniqueFd();
  // Looked at first, so that nothing but a regular file is ever opened (opening a device may
  // act on it).
  struct stat st {};
  if (::fstatat(dir_fd_.get(), final_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    *error = errno;
    return UniqueFd();
  }
  if ((*error = KindError(st.st_mode)) != 0) return UniqueFd();
  UniqueFd fd(::openat(dir_fd_.get(), final_name_.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    *error = errno;
    return fd;
  }
  // The name may have changed meanwhile (not by our writers: they wait for the lock).
  if (::fstat(fd.get(), &st) != 0 || (*error = KindError(st.st_mode)) != 0) {
    if (*error == 0) *error = errno;
    return UniqueFd();
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  *error = 0;
  return fd;
}

void FileUpdate::End() {
  const int saved = errno;
  lock_.Unlock();
  dir_fd_.Reset();
  final_name_.clear();
  errno = saved;
}

}  // namespace platform
