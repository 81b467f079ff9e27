// FifoReader: the read end opened before the fork, the child's poll and read until the writers
// are gone, its bytes passed back through a file, and its release.
#include "tests/support/fifo_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/read_file.h"

namespace testing_support {
namespace {

constexpr char kReceived[] = "received";

// ReadUntilWritersLeave: the bytes of `fd` (a FIFO's non-blocking read end) from its first
// writer until its last one closes. A FIFO that no writer has opened yet polls as not ready,
// where a read would already give its end.
bool ReadUntilWritersLeave(int fd, std::string* bytes) {
  char buffer[4096];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        bytes->append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) return true;
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      return false;
    }
  }
}

}  // namespace

FifoReader::FifoReader(const std::filesystem::path& fifo) : fifo_(fifo) {
  const int fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  const std::filesystem::path received = capture_.path() / kReceived;
  child_.emplace([fd, &received] {
    std::string bytes;
    return ReadUntilWritersLeave(fd, &bytes) && WriteFileBytes(received, bytes) ? 0 : 1;
  });
  ::close(fd);
}

std::optional<std::string> FifoReader::Finish() {
  if (!started()) return std::nullopt;
  // A reader still waiting gets a writer that closes at once, and ends. A FIFO no longer under
  // the name can get no writer: its reader is killed.
  struct stat st {};
  if (::lstat(fifo_.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
    child_->Kill(SIGKILL);
  } else if (const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
    ::close(fd);
  }
  if (!ExitedWith(child_->Wait(), 0)) return std::nullopt;
  return ReadFileText(capture_.path() / kReceived);
}

}  // namespace testing_support
