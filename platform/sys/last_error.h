// The calling thread's last-error code, as GetLastError/SetLastError keep it on Windows. The
// platform's calls set it when they fail; the system maps the Windows codes it carries.
#pragma once

#include "platform/win_types.h"

// GetLastError: the last error code set on this thread (0 when none).
DWORD GetLastError();
// SetLastError: sets this thread's last error code.
void SetLastError(DWORD code);
