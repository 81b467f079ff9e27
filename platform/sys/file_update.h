// FileUpdate: the one read-modify-write of an existing file: the final name's lock is taken
// before the old file is read and held until its new version has replaced it, so writers of
// that name in other processes and threads wait instead of replacing what was read.
#pragma once

#include <filesystem>
#include <string>

#include "platform/sys/final_name_lock.h"
#include "platform/sys/unique_fd.h"

namespace platform {

// FileUpdate: one update of the file at a path. While it is active, the AtomicFile that writes
// the new version on this thread shares its lock (the writer's rename then comes before the
// update releases it); writers on other threads and in other processes wait. Move-only;
// destroying it ends the update.
class FileUpdate {
 public:
  FileUpdate() = default;
  FileUpdate(FileUpdate&&) noexcept = default;
  FileUpdate& operator=(FileUpdate&&) noexcept = default;
  FileUpdate(const FileUpdate&) = delete;
  FileUpdate& operator=(const FileUpdate&) = delete;

  // Begin: ends an update in progress, then waits for and takes the lock of `path`'s final name
  // (its folder must exist). A character device or FIFO at the name has no old file and needs
  // no lock: it is written in place. True on success; false with errno set (the folder cannot
  // be opened, or the lock file cannot be made), nothing held.
  bool Begin(const std::filesystem::path& path);

  // OpenOld: the old file at the final name opened read-only, when it is a regular file: a link
  // there is never followed (the writer replaces the link itself), and nothing blocks on a FIFO
  // or device. An empty handle otherwise, with `*error` set: ENOENT when nothing is there,
  // ELOOP for a link, EISDIR for a folder, EINVAL for a FIFO, device or socket, EBADF without
  // an update, or the open's errno.
  UniqueFd OpenOld(int* error) const;

  // End: releases the lock (the lock file goes). errno is kept.
  void End();

  bool active() const { return dir_fd_.get() >= 0; }

 private:
  UniqueFd dir_fd_;
  std::string final_name_;
  FinalNameLock lock_;
};

}  // namespace platform
