// AtomicFile: temporary file beside the final name, O_EXCL and no links followed, a lock held
// while the writer lives, the final name's lock for writers that read the old file, fsync,
// rename and fsync of the folder, or a device or FIFO written in place without SIGPIPE; and the
// removal of what killed writers left.
#include "platform/sys/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/sys/errno_error.h"
#include "platform/sys/final_name_internal.h"
#include "platform/sys/final_name_lock.h"
#include "platform/sys/regular_file.h"

namespace platform {
namespace {

using sys_internal::IsDeviceOrFifo;
using sys_internal::kMaxNamePart;
using sys_internal::LockExclusive;

constexpr std::string_view kTempSuffix = ".nodrim-tmp";
constexpr std::string_view kLockSuffix = kFinalNameLockSuffix;
constexpr std::size_t kRandomChars = 8;
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

bool IsRandomChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RandomPart: kRandomChars letters and digits.
std::string RandomPart() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char raw[kRandomChars];
  if (getrandom(raw, sizeof raw, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof raw)) {
    // No entropy yet: unique enough with O_EXCL retrying.
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ULL ^
                      static_cast<std::uint64_t>(std::time(nullptr)) ^ (counter++ << 20);
    for (unsigned char& b : raw) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(x >> 56);
    }
  }
  std::string out;
  for (unsigned char b : raw) out.push_back(kAlphabet[b % (sizeof kAlphabet - 1)]);
  return out;
}

// TempNameFor: ".<final name>.<random>.nodrim-tmp".
std::string TempNameFor(std::string_view final_name) {
  std::string name = ".";
  name.append(final_name.substr(0, kMaxNamePart));
  name.push_back('.');
  name += RandomPart();
  name += kTempSuffix;
  return name;
}

bool WriteFully(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, std::min(size, kCopyChunk * 64));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// CopyAll: the rest of `from` appended to `to`.
bool CopyAll(int from, int to) {
  for (;;) {
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, kCopyChunk, 0);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
    return false;
  }
  // copy_file_range moved nothing on this file system: copy through a buffer.
  std::string buffer(kCopyChunk, '\0');
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteFully(to, reinterpret_cast<const unsigned char*>(buffer.data()),
                    static_cast<std::size_t>(n))) {
      return false;
    }
  }
}

// WriteWithoutSigpipe: WriteFully to a device or FIFO; a FIFO whose reader has gone fails with
// EPIPE instead of raising the signal that would end the host (it goes to the writing thread,
// which holds it blocked for the write and takes it then, unless one was pending before).
bool WriteWithoutSigpipe(int fd, const unsigned char* data, std::size_t size) {
  sigset_t pipe_signal, pending, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  const bool ok = WriteFully(fd, data, size);
  const int err = errno;
  if (!ok && err == EPIPE && !was_pending) {
    const timespec now{};
    while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return ok;
}

// OpenDeviceInPlace: `name` in `dir_fd` opened for writing when it is a character device or FIFO
// (a link is neither). Otherwise an empty handle, with errno 0 when the name is no such node and
// errno set when the node cannot be opened: ENXIO for a FIFO that no one reads, at once rather
// than waiting for a reader that may never come. No O_TRUNC: neither kind has bytes to cut, and
// a regular file put under the name meanwhile must stay whole.
UniqueFd OpenDeviceInPlace(int dir_fd, const char* name, bool append) {
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !IsDeviceOrFifo(st.st_mode)) {
    errno = 0;
    return UniqueFd();
  }
  UniqueFd fd;
  do {
    fd.Reset(::openat(dir_fd, name,
                      O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                          (append ? O_APPEND : 0)));
  } while (!fd && errno == EINTR);
  if (!fd) return fd;
  // The name may have changed since it was looked at: only a device is written in place.
  if (::fstat(fd.get(), &st) != 0 || !IsDeviceOrFifo(st.st_mode)) {
    errno = 0;
    return UniqueFd();
  }
  // Non-blocking was for the open only: the writes wait for a slow reader as usual.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return UniqueFd();
  return fd;
}

// RenameWithoutReplacing: `from` renamed to `to` in `dir_fd` unless `to` exists (EEXIST); a
// file system without that kind of rename gets a new link and loses the old name instead.
bool RenameWithoutReplacing(int dir_fd, const std::string& from, const std::string& to) {
  if (::renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::linkat(dir_fd, from.c_str(), dir_fd, to.c_str(), 0) != 0) return false;
  ::unlinkat(dir_fd, from.c_str(), 0);
  return true;
}

}  // namespace

AtomicFile::~AtomicFile() { Abort(); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : dir_fd_(std::move(other.dir_fd_)),
      name_lock_(std::move(other.name_lock_)),
      fd_(std::move(other.fd_)),
      final_name_(std::move(other.final_name_)),
      temp_name_(std::move(other.temp_name_)),
      committed_(other.committed_),
      in_place_(other.in_place_),
      keep_existing_(other.keep_existing_) {
  other.temp_name_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    Abort();
    dir_fd_ = std::move(other.dir_fd_);
    name_lock_ = std::move(other.name_lock_);
    fd_ = std::move(other.fd_);
    final_name_ = std::move(other.final_name_);
    temp_name_ = std::move(other.temp_name_);
    committed_ = other.committed_;
    in_place_ = other.in_place_;
    keep_existing_ = other.keep_existing_;
    other.temp_name_.clear();
  }
  return *this;
}

bool AtomicFile::Open(const std::filesystem::path& path, const AtomicFileOptions& options) {
  Abort();
  committed_ = false;
  in_place_ = false;
  dir_fd_ = sys_internal::OpenFinalNameFolder(path, &final_name_);
  if (!dir_fd_) {
    Fail(errno);
    return false;
  }
  if (options.keep_existing) {
    struct stat st {};
    if (::fstatat(dir_fd_.get(), final_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      Fail(EEXIST);
      return false;
    }
  }
  keep_existing_ = options.keep_existing;
  // A device or FIFO is written itself: a rename would put a regular file in place of the node.
  if (options.write_devices_in_place && !options.keep_existing) {
    fd_ = OpenDeviceInPlace(dir_fd_.get(), final_name_.c_str(), options.keep_old_content);
    if (fd_) {
      in_place_ = true;
      return true;
    }
    if (errno != 0) {
      Fail(errno);
      return false;
    }
  }
  // The old file, if it is a regular file; a link there counts as no old file. A writer that
  // takes from it locks the name first, so the old file it reads is the one it replaces.
  UniqueFd old;
  struct stat old_st {};
  if (options.keep_old_mode || options.keep_old_owner || options.keep_old_content ||
      options.require_writable_old) {
    if (!name_lock_.Lock(dir_fd_.get(), final_name_)) {
      Fail(errno);
      return false;
    }
    old = OpenRegularFileAt(dir_fd_.get(), final_name_.c_str());
    if (old && ::fstat(old.get(), &old_st) != 0) old.Reset();
    if (old && options.require_writable_old &&
        ::faccessat(dir_fd_.get(), final_name_.c_str(), W_OK, AT_EACCESS) != 0) {
      Fail(errno);
      return false;
    }
  }
  for (int attempt = 0; attempt < 100 && !fd_; ++attempt) {
    std::string name = TempNameFor(final_name_);
    UniqueFd fd(::openat(dir_fd_.get(), name.c_str(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                         options.mode & 07777));
    if (!fd) {
      if (errno == EEXIST) continue;
      Fail(errno);
      return false;
    }
    // A cleaner may have taken the file between its creation and this lock: then it is gone.
    struct stat st {};
    if (!LockExclusive(fd.get(), true) || ::fstat(fd.get(), &st) != 0) {
      const int err = errno;
      ::unlinkat(dir_fd_.get(), name.c_str(), 0);
      Fail(err);
      return false;
    }
    if (st.st_nlink == 0) continue;
    fd_ = std::move(fd);
    temp_name_ = std::move(name);
  }
  if (!fd_) {
    Fail(EEXIST);
    return false;
  }
  if (!old) return true;
  if (options.keep_old_owner) {
    // As a write in place would leave them. Only root gives a file away; others may still
    // keep its group when they belong to it. What cannot be kept stays the writer's.
    if (::fchown(fd_.get(), old_st.st_uid, old_st.st_gid) != 0) {
      ::fchown(fd_.get(), static_cast<uid_t>(-1), old_st.st_gid);
    }
  }
  // After the owner: a change of owner clears the set-id bits.
  if (options.keep_old_mode && ::fchmod(fd_.get(), old_st.st_mode & 07777) != 0) {
    Fail(errno);
    return false;
  }
  if (options.keep_old_content && !CopyAll(old.get(), fd_.get())) {
    Fail(errno);
    return false;
  }
  return true;
}

bool AtomicFile::Write(const void* data, std::size_t size) {
  if (!fd_ || committed_ || (temp_name_.empty() && !in_place_)) {
    Fail(EBADF);
    return false;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (!(in_place_ ? WriteWithoutSigpipe(fd_.get(), bytes, size)
                  : WriteFully(fd_.get(), bytes, size))) {
    Fail(errno);
    return false;
  }
  return true;
}

bool AtomicFile::Commit() {
  if (!fd_ || committed_ || (temp_name_.empty() && !in_place_)) {
    Fail(EBADF);
    return false;
  }
  // The bytes are where they go already; neither kind of node can be synced.
  if (in_place_) {
    committed_ = true;
    return true;
  }
  if (::fsync(fd_.get()) != 0) {
    Fail(errno);
    return false;
  }
  if (!(keep_existing_ ? RenameWithoutReplacing(dir_fd_.get(), temp_name_, final_name_)
                      : ::renameat(dir_fd_.get(), temp_name_.c_str(), dir_fd_.get(),
                                   final_name_.c_str()) == 0)) {
    Fail(errno);
    return false;
  }
  temp_name_.clear();
  committed_ = true;
  name_lock_.Unlock();
  // The rename itself is durable only once the folder is.
  if (::fsync(dir_fd_.get()) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

void AtomicFile::Abort() {
  if (!temp_name_.empty() && dir_fd_) ::unlinkat(dir_fd_.get(), temp_name_.c_str(), 0);
  temp_name_.clear();
  name_lock_.Unlock();
  if (!committed_) fd_.Reset();
}

void AtomicFile::Fail(int err) {
  SetLastErrorFromErrno(err);
  Abort();
  fd_.Reset();
}

bool IsAtomicTempName(std::string_view name) {
  // ".", at least one character of the final name, ".", the random part, the suffix.
  if (name.size() < 3 + kRandomChars + kTempSuffix.size() || name.front() != '.') return false;
  if (name.substr(name.size() - kTempSuffix.size()) != kTempSuffix) return false;
  const std::string_view random =
      name.substr(name.size() - kTempSuffix.size() - kRandomChars, kRandomChars);
  if (!std::all_of(random.begin(), random.end(), IsRandomChar)) return false;
  return name[name.size() - kTempSuffix.size() - kRandomChars - 1] == '.';
}

bool IsAtomicLockName(std::string_view name) {
  return name.size() > 1 + kLockSuffix.size() && name.front() == '.' &&
         name.substr(name.size() - kLockSuffix.size()) == kLockSuffix;
}

int RemoveStaleTempFiles(const std::filesystem::path& folder) {
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return 0;
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return 0;
  }
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsAtomicTempName(entry->d_name) && !IsAtomicLockName(entry->d_name)) continue;
    const UniqueFd fd = OpenRegularFileAt(dir_fd, entry->d_name);
    if (!fd) continue;
    // A live writer holds the lock; a killed one released it with its descriptors. A lock
    // file taken away here is no harm to a writer about to lock it: it tries the name again.
    if (!LockExclusive(fd.get(), false)) continue;
    if (!NamesHeldFile(dir_fd, entry->d_name, fd.get())) continue;
    if (::unlinkat(dir_fd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace platform
