// File descriptors on POSIX calls, with EINTR retried and errors left in the last error.
#include "crypto/create/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys/errno_error.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace vardec {

bool CloseFile(UniqueFd& fd) {
  if (fd.Close()) return true;
  platform::SetLastErrorFromErrno(errno);
  return false;
}

UniqueFd OpenForReading(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    platform::SetLastErrorFromErrno(errno);
    return fd;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    platform::SetLastErrorFromErrno(errno);
    return UniqueFd();
  }
  // A folder, pipe or device is no file to read whole; non-blocking was only for opening.
  if (!S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return UniqueFd();
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::optional<std::uint64_t> FileSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    platform::SetLastErrorFromErrno(errno);
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

bool ReadExactly(int fd, BYTE* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) platform::SetLastErrorFromErrno(errno);
      return false;
    }
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

UniqueFd OpenForWriting(const std::filesystem::path& path, WriteMode mode, bool read_only) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY |
                    (mode == WriteMode::kReplace ? O_TRUNC : O_APPEND);
  UniqueFd fd(::open(path.c_str(), flags, read_only ? 0444 : 0666));
  if (!fd) platform::SetLastErrorFromErrno(errno);
  return fd;
}

bool WriteAll(int fd, const BYTE* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      platform::SetLastErrorFromErrno(n < 0 ? errno : ENOSPC);
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteFileBytes(const std::filesystem::path& path, WriteMode mode, const BYTE* data,
                    std::size_t size) {
  UniqueFd fd = OpenForWriting(path, mode);
  if (!fd) return false;
  if (!WriteAll(fd.get(), data, size)) return false;
  return CloseFile(fd);
}

bool ReplaceFileBytes(const std::filesystem::path& path, const BYTE* data, std::size_t size) {
  // The new bytes go to a fresh file beside the old one, which is swapped in by a rename: a
  // failure on the way leaves the old file as it was.
  std::string pattern = path.string() + ".XXXXXX";
  const int raw = ::mkstemp(pattern.data());
  if (raw < 0) {
    platform::SetLastErrorFromErrno(errno);
    return false;
  }
  UniqueFd fd(raw);
  struct stat old {};
  mode_t mode = 0;
  if (::stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const bool ok = ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), data, size) && fd.Close() &&
                  ::rename(pattern.c_str(), path.c_str()) == 0;
  if (!ok) {
    platform::SetLastErrorFromErrno(errno);
    ::unlink(pattern.c_str());
  }
  return ok;
}

}  // namespace vardec
