// AtomicFile: the one way the system writes a file. The bytes go to a temporary file beside the
// final name, which replaces that name in one rename once they are on disk, so a crash, a kill or
// a full disk leaves the old file or the new one, never a fragment under the final name.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/sys/final_name_lock.h"
#include "platform/sys/unique_fd.h"

namespace platform {

// AtomicFileOptions: how the new file is made.
struct AtomicFileOptions {
  // Permission bits of a file that did not exist before (the umask applies).
  mode_t mode = 0666;
  // When the final name is an existing regular file, the new file takes its permission bits.
  bool keep_old_mode = false;
  // When the final name is an existing regular file, the new file starts with its bytes and
  // Write appends to them (the whole file is still replaced in one step).
  bool keep_old_content = false;
  // An existing regular file the caller may not write refuses the write (EACCES), as writing
  // it in place would.
  bool require_writable_old = false;
  // When the final name is an existing regular file, the new file takes its owner and group as
  // far as the process may give them (root: both; others: a group they belong to).
  bool keep_old_owner = false;
  // When the final name is an existing character device or FIFO (not a link to one), the bytes
  // are written to it in place: opened for writing (appended to with keep_old_content; neither
  // kind keeps bytes to truncate), never renamed over. A FIFO that no one reads fails with ENXIO
  // at once.
  bool write_devices_in_place = false;
  // Nothing that stands at the final name (a file of any kind, a link) is replaced: Open fails
  // with EEXIST when the name is taken, and so does Commit when it was taken meanwhile.
  bool keep_existing = false;
};

// AtomicFile: a new version of one file, written beside it and committed by a rename. A link
// standing under the final name is replaced as a name, never followed; a device or FIFO there is
// written in place when the options ask for it (no temporary file, no lock, nothing to undo).
// The temporary file is locked for as long as its writer lives, which tells RemoveStaleTempFiles
// a live writer from a dead one. A writer that takes anything from the old file (its content,
// mode or owner) holds the final name's lock (a lock file beside it, removed when released) from
// before it reads the old file until the rename, so writers of one name in any process follow
// one another and no append is lost; a FileUpdate of the name on the same thread lends it its
// lock, so that the lock is held from the update's read on. Move-only; destroying an
// uncommitted AtomicFile removes its temporary file.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Open: creates the temporary file for `path` (whose folder must exist), first waiting for the
  // final name's lock when the options take anything from the old file. True on success;
  // false with the last error set from errno, nothing left behind.
  bool Open(const std::filesystem::path& path, const AtomicFileOptions& options = {});

  // Write: appends `size` bytes, as often as needed. False with the last error set; the
  // temporary file is then removed and every later call fails. A FIFO written in place whose
  // reader has gone fails with EPIPE and raises no SIGPIPE.
  bool Write(const void* data, std::size_t size);

  // Commit: makes the written bytes durable and the file's content under the final name
  // (fsync of the file, rename, fsync of the folder); the final name's lock is released after the
  // rename. False with the last error set; unless the rename was done, the old file is
  // untouched and the temporary file removed. The descriptor stays open (it names the final
  // file) until the AtomicFile goes. A device written in place has nothing to commit.
  bool Commit();

  // Abort: removes the temporary file of an uncommitted write now and releases the lock.
  void Abort();

  // fd: the descriptor of the file being written (-1 when none), for callers that hand it to a
  // library; bytes written through it count as written by Write.
  int fd() const { return fd_.get(); }
  bool committed() const { return committed_; }

 private:
  void Fail(int err);

  UniqueFd dir_fd_;
  FinalNameLock name_lock_;  // held while the writer takes from the old file
  UniqueFd fd_;
  std::string final_name_;
  std::string temp_name_;  // empty when no temporary file exists
  bool committed_ = false;
  bool in_place_ = false;  // fd_ is the device or FIFO under the final name
  bool keep_existing_ = false;
};

// IsAtomicTempName: whether `name` (a name in a folder, without path) is that of an
// AtomicFile's temporary file.
bool IsAtomicTempName(std::string_view name);

// IsAtomicLockName: whether `name` is that of the lock file beside a final name.
bool IsAtomicLockName(std::string_view name);

// RemoveStaleTempFiles: removes from `folder` the temporary files and lock files of writers that
// are gone (a killed process); those of live writers stay. Returns the number removed; a folder
// that cannot be read gives 0.
int RemoveStaleTempFiles(const std::filesystem::path& folder);

}  // namespace platform
