// UniqueFd: the one owner of a POSIX file descriptor in the system (header only, so that parts
// which link nothing of the platform can use it too).
#pragma once

#include <unistd.h>

#include <cerrno>

namespace platform {

// UniqueFd: owns one file descriptor (or none, -1) and closes it when it goes. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Reset: closes the descriptor held (its close error unseen) and holds `fd` instead.
  void Reset(int fd = -1) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
  }
  // release: gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Close: closes the descriptor now; false, errno telling why, when the system reports an
  // error (data written through it may then be lost).
  bool Close() {
    const int fd = release();
    // After EINTR the descriptor is gone on Linux: closing again could hit another file.
    return fd < 0 || ::close(fd) == 0 || errno == EINTR;
  }

 private:
  int fd_ = -1;
};

}  // namespace platform
