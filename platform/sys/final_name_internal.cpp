// The folder and name of a final name, and the flock every writer of one takes.
#include "platform/sys/final_name_internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform::sys_internal {

bool LockExclusive(int fd, bool wait) {
  while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool IsDeviceOrFifo(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode); }

UniqueFd OpenFinalNameFolder(const std::filesystem::path& path, std::string* final_name) {
  *final_name = path.filename().string();
  if (final_name->empty() || *final_name == "." || *final_name == "..") {
    errno = EISDIR;
    return UniqueFd();
  }
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace platform::sys_internal
