// Pieces shared inside platform_sys by the writers of a final name (AtomicFile, FinalNameLock,
// FileUpdate); not for use outside this library.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/sys/unique_fd.h"

namespace platform::sys_internal {

// kMaxNamePart: the final name's part in the names of the temporary and lock files beside it,
// so that those stay within NAME_MAX.
inline constexpr std::size_t kMaxNamePart = 200;

// LockExclusive: flock(LOCK_EX) of `fd`, waiting when `wait` (else LOCK_NB), retried after a
// signal. True when locked; false with errno set (EWOULDBLOCK when held and not waited for).
bool LockExclusive(int fd, bool wait);

// IsDeviceOrFifo: whether `mode` is that of a character device or FIFO, the nodes written in
// place rather than replaced.
bool IsDeviceOrFifo(mode_t mode);

// OpenFinalNameFolder: the folder of `path` (the working folder when it names none) opened, and
// `*final_name` set to the name within it. An empty handle with errno set on failure: EISDIR when
// `path` has no file name ("", "." or ".." last), or the open's errno.
UniqueFd OpenFinalNameFolder(const std::filesystem::path& path, std::string* final_name);

}  // namespace platform::sys_internal
