// Opening a caller's name as a regular file to read: a FIFO, device or folder under that name is
// refused at once instead of blocking the call or being read without end.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/sys/unique_fd.h"

namespace platform {

// KindError: the errno for a name that holds `mode` and is no regular file (ELOOP for a link,
// EISDIR for a folder, EINVAL for a FIFO, socket or device); 0 for a regular file.
int KindError(mode_t mode);

// OpenRegularFile: `path` opened read-only (links followed), without waiting for a FIFO's writer
// or a device; kept only when it is a regular file, the descriptor then blocking as usual. An
// empty handle otherwise, with `*error` (when given) set to the errno of the failure: EISDIR for a
// folder, EINVAL for a FIFO, socket or device. The name is looked at before it is opened, since
// opening some devices acts on them.
UniqueFd OpenRegularFile(const std::filesystem::path& path, int* error = nullptr);

// OpenRegularFileAt: `name` in the folder `dir_fd` opened read-only as OpenRegularFile opens
// a path, but a link there is never followed (ELOOP).
UniqueFd OpenRegularFileAt(int dir_fd, const char* name, int* error = nullptr);

// ReadToEnd: the rest of the open `fd`, at most `max_size` bytes, appended to `*out`. False with
// `*error` (when given) set, and `*out` cleared: EFBIG beyond the bound, or the read's errno.
bool ReadToEnd(int fd, std::size_t max_size, std::string* out, int* error = nullptr);

// ReadRegularFile: the whole content of the regular file `path`, of at most `max_size` bytes,
// into `*out`. False with `*error` (when given) set: as OpenRegularFile, EFBIG for a larger file
// (checked before reading, and again while reading one that grows), or the read's errno.
bool ReadRegularFile(const std::filesystem::path& path, std::size_t max_size, std::string* out,
                     int* error = nullptr);

}  // namespace platform
