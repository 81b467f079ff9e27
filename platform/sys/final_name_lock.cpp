// FinalNameLock: a lock file beside the final name, locked with flock; a lock won on a file that
// lost the name meanwhile is tried again; shares of one thread's lock found in a process-wide
// table.
#include "platform/sys/final_name_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/sys/final_name_internal.h"
#include "platform/sys/unique_fd.h"

namespace platform {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Key: one thread's lock of one name in one folder. The process id keeps a forked child, which
// inherits the table, from taking its parent's locks for its own.
using Key = std::tuple<dev_t, ino_t, std::string, std::thread::id, pid_t>;

struct Table {
  std::mutex mutex;
  std::map<Key, std::weak_ptr<FinalNameLock::Held>> held;
};

Table& HeldLocks() {
  static Table* table = new Table;  // never destroyed: locks may be released at exit
  return *table;
}

// FinalNameLockFileName: ".<final name>.nodrim-lock", the lock file of `final_name` (its first
// kMaxNamePart bytes).
std::string FinalNameLockFileName(std::string_view final_name) {
  std::string name = ".";
  name.append(final_name.substr(0, sys_internal::kMaxNamePart));
  name += kFinalNameLockSuffix;
  return name;
}

}  // namespace

bool NamesHeldFile(int dir_fd, const char* name, int fd) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 &&
         ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named);
}

struct FinalNameLock::Held {
  Key key;
  UniqueFd dir_fd;   // the folder, for removing the lock file
  UniqueFd lock_fd;  // the locked lock file
  std::string lock_name;

  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  // A lock never won (Lock failed on its way) is in no table and has no lock file; a Lock that
  // failed keeps the errno of its failure.
  ~Held() {
    if (!lock_fd) return;
    const int saved = errno;
    {
      Table& table = HeldLocks();
      std::lock_guard<std::mutex> guard(table.mutex);
      const auto it = table.held.find(key);
      if (it != table.held.end() && it->second.expired()) table.held.erase(it);
    }
    // The lock file goes before the lock: a waiter then finds its file without the name.
    if (NamesHeldFile(dir_fd.get(), lock_name.c_str(), lock_fd.get())) {
      ::unlinkat(dir_fd.get(), lock_name.c_str(), 0);
    }
    errno = saved;
  }
};

FinalNameLock::FinalNameLock() = default;
FinalNameLock::~FinalNameLock() { Unlock(); }
FinalNameLock::FinalNameLock(FinalNameLock&& other) noexcept = default;

FinalNameLock& FinalNameLock::operator=(FinalNameLock&& other) noexcept {
  if (this != &other) {
    Unlock();
    held_ = std::move(other.held_);
  }
  return *this;
}

bool FinalNameLock::Lock(int dir_fd, const std::string& final_name) {
  Unlock();
  struct stat folder {};
  if (::fstat(dir_fd, &folder) != 0) return false;
  Key key{folder.st_dev, folder.st_ino, final_name, std::this_thread::get_id(), ::getpid()};
  Table& table = HeldLocks();
  {
    std::lock_guard<std::mutex> guard(table.mutex);
    const auto it = table.held.find(key);
    if (it != table.held.end()) {
      held_ = it->second.lock();
      if (held_) return true;
    }
  }
  auto held = std::make_shared<Held>();
  held->dir_fd.Reset(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!held->dir_fd) return false;
  std::string name = FinalNameLockFileName(final_name);
  // Whoever holds the lock may remove the lock file: a lock won on a file that no longer has
  // the name is no lock, and the name is tried again.
  for (;;) {
    UniqueFd fd(::openat(dir_fd, name.c_str(),
                         O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                         0600));
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
      errno = EEXIST;
      return false;
    }
    if (!sys_internal::LockExclusive(fd.get(), true)) return false;
    if (NamesHeldFile(dir_fd, name.c_str(), fd.get())) {
      held->lock_fd = std::move(fd);
      break;
    }
  }
  held->lock_name = std::move(name);
  held->key = std::move(key);
  std::lock_guard<std::mutex> guard(table.mutex);
  table.held[held->key] = held;
  held_ = std::move(held);
  return true;
}

void FinalNameLock::Unlock() { held_.reset(); }

}  // namespace platform
