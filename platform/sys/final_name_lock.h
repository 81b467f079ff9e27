// FinalNameLock: the lock of one name in a folder that every writer of that name which reads the
// old file holds from before the read until it has replaced the file, so writers of one name in
// any process follow one another.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// kFinalNameLockSuffix: the end of the name of the lock file beside a final name.
inline constexpr std::string_view kFinalNameLockSuffix = ".nodrim-lock";

// NamesHeldFile: whether `name` in the folder `dir_fd` (not followed when a link) still names
// the file open as `fd`: a lock file or temporary file that a remover has not replaced.
bool NamesHeldFile(int dir_fd, const char* name, int fd);

// FinalNameLock: holds the lock of one final name (a lock file beside it, locked with flock and
// removed when released). Taken again on the thread that holds it already (a read-modify-write
// and the writer of its result), the lock is shared instead of waited for, and released when
// its last holder on that thread lets it go. Move-only; destroying it releases its share.
class FinalNameLock {
 public:
  FinalNameLock();
  ~FinalNameLock();
  FinalNameLock(FinalNameLock&& other) noexcept;
  FinalNameLock& operator=(FinalNameLock&& other) noexcept;
  FinalNameLock(const FinalNameLock&) = delete;
  FinalNameLock& operator=(const FinalNameLock&) = delete;

  // Lock: waits for and takes the lock of `final_name` in the open folder `dir_fd` (the share
  // of this thread's lock when it holds one). True on success; false with errno set (EEXIST
  // when something other than a regular file stands at the lock file's name), nothing held.
  bool Lock(int dir_fd, const std::string& final_name);
  // Unlock: gives this share up; the last share removes the lock file and releases the lock.
  // errno is kept.
  void Unlock();
  bool held() const { return held_ != nullptr; }

  struct Held;

 private:
  std::shared_ptr<Held> held_;
};

}  // namespace platform
