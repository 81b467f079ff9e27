// Regular files opened without blocking and read with a bound.
#include "platform/sys/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {
namespace {

void SetError(int* error, int value) {
  if (error != nullptr) *error = value;
}

}  // namespace

UniqueFd OpenRegularFile(const std::filesystem::path& path, int* error) {
  // O_NONBLOCK only for the open itself: a FIFO without a writer would otherwise wait for one.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    SetError(error, errno);
    return fd;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    SetError(error, errno);
    return UniqueFd();
  }
  if (!S_ISREG(st.st_mode)) {
    SetError(error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return UniqueFd();
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool ReadRegularFile(const std::filesystem::path& path, std::size_t max_size, std::string* out,
                     int* error) {
  out->clear();
  const UniqueFd fd = OpenRegularFile(path, error);
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    SetError(error, errno);
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_size) {
    SetError(error, EFBIG);
    return false;
  }
  out->reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetError(error, errno);
      out->clear();
      return false;
    }
    if (n == 0) return true;
    // A file that grows while it is read is held to the same bound.
    if (static_cast<std::size_t>(n) > max_size - out->size()) {
      SetError(error, EFBIG);
      out->clear();
      return false;
    }
    out->append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace platform
