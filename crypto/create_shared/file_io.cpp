// File descriptors on POSIX calls, with EINTR retried and errors left in the last error; output
// files through AtomicFile.
#include "crypto/create_shared/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "crypto/create_shared/present_pages.h"
#include "platform/sys/errno_error.h"
#include "platform/sys/last_error.h"
#include "platform/sys/regular_file.h"
#include "platform/win_error.h"

namespace vardec {

bool CloseFile(UniqueFd& fd) {
  if (fd.Close()) return true;
  platform::SetLastErrorFromErrno(errno);
  return false;
}

UniqueFd OpenForReading(const std::filesystem::path& path) {
  int error = 0;
  UniqueFd fd = platform::OpenRegularFile(path, &error);
  if (fd) return fd;
  // A folder, pipe or device is no file to read whole.
  if (error == EISDIR || error == EINVAL)
    SetLastError(ERROR_ACCESS_DENIED);
  else
    platform::SetLastErrorFromErrno(error);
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

bool ReadExactly(int fd, BYTE* out, std::size_t size, PresentAhead* ahead) {
  // read() faulting fresh pages in one by one costs several times what making them present
  // first does; a piece at a time keeps that work just ahead of the reads, so a digest of what
  // was read runs meanwhile, and costs a walk of the page table where they are present already.
  while (size > 0) {
    const std::size_t piece = std::min(size, kPresentPiece);
    if (piece >= kMakePresentFrom) MakePresent(out, piece);
    for (std::size_t left = piece; left > 0;) {
      const ssize_t n = ::read(fd, out, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) platform::SetLastErrorFromErrno(errno);
        return false;
      }
      out += n;
      left -= static_cast<std::size_t>(n);
    }
    if (ahead != nullptr) ahead->Filled(out);
    size -= piece;
  }
  return true;
}

bool OpenForWriting(const std::filesystem::path& path, WriteMode mode, platform::AtomicFile* file,
                    bool read_only) {
  // What a killed writer left in this folder goes first.
  platform::RemoveStaleTempFiles(path.has_parent_path() ? path.parent_path() : ".");
  // As an open in place would: an existing file keeps its mode, owner and group and must be
  // writable; a new one is read-only for everyone when asked.
  platform::AtomicFileOptions options;
  options.mode = read_only ? 0444 : 0666;
  options.keep_old_mode = true;
  options.keep_old_owner = true;
  options.keep_old_content = mode == WriteMode::kAppend;
  options.require_writable_old = true;
  // A device or FIFO a host names (a null device, a pipe to its reader) is written, not replaced.
  options.write_devices_in_place = true;
  options.keep_existing = mode == WriteMode::kCreateNew;
  return file->Open(path, options);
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
  platform::AtomicFile file;
  return OpenForWriting(path, mode, &file) && file.Write(data, size) && file.Commit();
}

bool ReplaceFileBytes(const std::filesystem::path& path, const BYTE* data, std::size_t size) {
  return WriteFileBytes(path, WriteMode::kReplace, data, size);
}

}  // namespace vardec
