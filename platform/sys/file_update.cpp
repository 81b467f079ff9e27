// FileUpdate: the folder opened once, the final name's lock, and the old file opened in that
// folder without following a link or waiting on a FIFO.
#include "platform/sys/file_update.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/sys/regular_file.h"

namespace platform {
namespace {

bool IsDeviceOrFifo(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode); }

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
  return OpenRegularFileAt(dir_fd_.get(), final_name_.c_str(), error);
}

void FileUpdate::End() {
  const int saved = errno;
  lock_.Unlock();
  dir_fd_.Reset();
  final_name_.clear();
  errno = saved;
}

}  // namespace platform
