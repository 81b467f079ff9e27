// FileUpdate: the folder opened once, the final name's lock, and the old file opened in that
// folder without following a link or waiting on a FIFO.
#include "platform/sys/file_update.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/sys/final_name_internal.h"
#include "platform/sys/regular_file.h"

namespace platform {

bool FileUpdate::Begin(const std::filesystem::path& path) {
  End();
  std::string name;
  UniqueFd dir_fd = sys_internal::OpenFinalNameFolder(path, &name);
  if (!dir_fd) return false;
  struct stat st {};
  const bool device =
      ::fstatat(dir_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      sys_internal::IsDeviceOrFifo(st.st_mode);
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
