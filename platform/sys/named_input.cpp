// Bounded reading of a tool's named input: regular files, pipes, FIFOs and terminals.
#include "platform/sys/named_input.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys/regular_file.h"
#include "platform/sys/unique_fd.h"

namespace platform {
namespace {

// WaitForWriter: for a FIFO of the file system, whether a writer brought bytes or came and
// went within the wait. A pipe (its writer made it) and a device need no wait.
bool WaitForWriter(int fd, const struct stat& st) {
  struct statfs fs {};
  if (!S_ISFIFO(st.st_mode) || (::fstatfs(fd, &fs) == 0 && fs.f_type == PIPEFS_MAGIC)) {
    return true;
  }
  pollfd ready{fd, POLLIN, 0};
  const auto wait_ms = std::chrono::milliseconds(kNamedInputWriterWait).count();
  for (;;) {
    const int n = ::poll(&ready, 1, static_cast<int>(wait_ms));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

}  // namespace

bool ReadNamedInput(const std::filesystem::path& path, std::size_t max_size, std::string* out,
                    int* error) {
  out->clear();
  if (ReadRegularFile(path, max_size, out, error)) return true;
  if (*error != EINVAL) return false;  // EINVAL: a FIFO, socket or device stands there
  // Without waiting for a FIFO's writer: the wait below has an end.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    *error = errno;
    return false;
  }
  if (!WaitForWriter(fd.get(), st)) {
    *error = ETIMEDOUT;
    return false;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *error = errno;
    return false;
  }
  return ReadToEnd(fd.get(), max_size, out, error);
}

std::string NamedInputProblem(int error, std::size_t max_size) {
  switch (error) {
    case EISDIR:
      return "is a folder, not a file";
    case EFBIG:
      return "holds more than " + std::to_string(max_size / (1024 * 1024)) +
             " MiB, more than is read";
    case ETIMEDOUT:
      return "a FIFO that no writer opened within " +
             std::to_string(kNamedInputWriterWait.count()) + " s";
    default:
      return {};
  }
}

}  // namespace platform
