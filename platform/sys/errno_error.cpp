// errno -> Win32 error code table.
#include "platform/sys/errno_error.h"

#include <cerrno>

#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace platform {
namespace {

struct ErrnoMapping {
  int err;
  LONG code;
};

// The codes Windows' file calls give for the same conditions.
constexpr ErrnoMapping kErrnoMappings[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},  // opening a folder as a file
    {EROFS, ERROR_WRITE_PROTECT},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EEXIST, ERROR_FILE_EXISTS},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},  // the file size limit, a full disk for the writer
    {EBUSY, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
};

}  // namespace

DWORD Win32ErrorFromErrno(int err) {
  for (const ErrnoMapping& m : kErrnoMappings) {
    if (m.err == err) return static_cast<DWORD>(m.code);
  }
  return static_cast<DWORD>(ERROR_GEN_FAILURE);
}

DWORD SetLastErrorFromErrno(int err) {
  DWORD code = Win32ErrorFromErrno(err);
  SetLastError(code);
  return code;
}

}  // namespace platform
