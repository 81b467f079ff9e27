// The Win32 error code that stands for a POSIX errno value, for platform calls that fail in the
// C library and report through SetLastError.
#pragma once

#include "platform/win_types.h"

namespace platform {

// Win32ErrorFromErrno: the Win32 code for `err` (ERROR_GEN_FAILURE for values without one).
DWORD Win32ErrorFromErrno(int err);

// SetLastErrorFromErrno: sets this thread's last error from `err` and returns the code set.
DWORD SetLastErrorFromErrno(int err);

}  // namespace platform
