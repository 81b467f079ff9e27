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

// OpenRegular: the one open of both forms; `follow` says whether a link is followed.
UniqueFd OpenRegular(int dir_fd, const char* name, bool follow, int* error) {
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    SetError(error, errno);
    return UniqueFd();
  }
  if (const int kind = KindError(st.st_mode)) {
    SetError(error, kind);
    return UniqueFd();
  }
  // O_NONBLOCK only for the open itself: what stands there by now may be a FIFO after all.
  UniqueFd fd(::openat(dir_fd, name,
                       O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW)));
  if (!fd) {
    SetError(error, errno);
    return fd;
  }
  if (::fstat(fd.get(), &st) != 0) {
    SetError(error, errno);
    return UniqueFd();
  }
  if (const int kind = KindError(st.st_mode)) {
    SetError(error, kind);
    return UniqueFd();
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  SetError(error, 0);
  return fd;
}

}  // namespace

int KindError(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  if (S_ISLNK(mode)) return ELOOP;
  if (S_ISDIR(mode)) return EISDIR;
  return EINVAL;
}

UniqueFd OpenRegularFile(const std::filesystem::path& path, int* error) {
  return OpenRegular(AT_FDCWD, path.c_str(), true, error);
}

UniqueFd OpenRegularFileAt(int dir_fd, const char* name, int* error) {
  return OpenRegular(dir_fd, name, false, error);
}

bool ReadToEnd(int fd, std::size_t max_size, std::string* out, int* error) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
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
  return ReadToEnd(fd.get(), max_size, out, error);
}

}  // namespace platform
