// File times through statx/utimensat and attributes synthesised from the file's type and the
// caller's write access.
#include "platform/sys/file_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/sys/errno_error.h"
#include "platform/sys/file_time.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace platform {
namespace {

// Copies the statx seconds and nanoseconds into a timespec and lets TimespecToFileTime do the
// range checks, so a time before 1601 comes back as nullopt; GetFileTimes turns that into
// ERROR_INVALID_PARAMETER.
std::optional<FILETIME> FromStatx(const struct statx_timestamp& t) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(t.tv_sec);
  ts.tv_nsec = static_cast<long>(t.tv_nsec);
  return TimespecToFileTime(ts);
}

// A null pointer becomes UTIME_OMIT, which utimensat reads as "leave this time unchanged" (tv_sec
// is then ignored).
timespec ToUtimens(const FILETIME* ft) {
  if (ft == nullptr) {
    timespec omit{};
    omit.tv_nsec = UTIME_OMIT;
    return omit;
  }
  return FileTimeToTimespec(*ft);
}

}  // namespace

BOOL GetFileTimes(const std::filesystem::path& path, FILETIME* creation, FILETIME* access,
                  FILETIME* write) {
  struct statx sx {};
  // Birth time is requested, but a file system without one leaves STATX_BTIME out of stx_mask, so
  // the mask is checked before stx_btime is read.
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT,
              STATX_BTIME | STATX_ATIME | STATX_MTIME | STATX_CTIME, &sx) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  const struct statx_timestamp& born = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
  std::optional<FILETIME> c = FromStatx(born);
  std::optional<FILETIME> a = FromStatx(sx.stx_atime);
  std::optional<FILETIME> w = FromStatx(sx.stx_mtime);
  // All three times are converted before any out-pointer is written, so on failure the caller's
  // FILETIMEs are untouched.
  if (!c || !a || !w) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return FALSE;
  }
  if (creation != nullptr) *creation = *c;
  if (access != nullptr) *access = *a;
  if (write != nullptr) *write = *w;
  return TRUE;
}

BOOL SetFileTimes(const std::filesystem::path& path, const FILETIME* access,
                  const FILETIME* write) {
  // Checked before conversion because UnixTicks reads a count above 2^63 - 1 as negative, which
  // would silently set a time before 1970.
  if ((access != nullptr && FileTimeToTicks(*access) > kMaxFileTimeTicks) ||
      (write != nullptr && FileTimeToTicks(*write) > kMaxFileTimeTicks)) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return FALSE;
  }
  // utimensat takes access first, modification second; flags 0 follows a symbolic link to its
  // target.
  const timespec times[2] = {ToUtimens(access), ToUtimens(write)};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributes(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  // Only two type bits are produced: every non-directory, device or pipe included, reports
  // FILE_ATTRIBUTE_ARCHIVE.
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  // Effective ids, as an open for writing would be judged.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
      (errno == EACCES || errno == EROFS || errno == EPERM)) {
    // Any other faccessat failure, such as the file vanishing between the two calls, leaves the
    // read-only bit clear.
    attributes |= FILE_ATTRIBUTE_READONLY;
  }
  return attributes;
}

}  // namespace platform
