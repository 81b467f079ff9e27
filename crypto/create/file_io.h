// Plain file access for the create side: opening a regular file for reading, reading it
// exactly, and opening an output file to replace or to append to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/sys/unique_fd.h"
#include "platform/win_types.h"

namespace vardec {

using platform::UniqueFd;

// CloseFile: closes `fd` now; false, with the last error set, when the system reports an error.
bool CloseFile(UniqueFd& fd);

// OpenForReading: an existing regular file opened read-only, or an empty handle (the last error
// set) when it cannot be opened or is not a regular file.
UniqueFd OpenForReading(const std::filesystem::path& path);

// FileSize: the size of the open file `fd`; nullopt (the last error set) when it cannot be read.
std::optional<std::uint64_t> FileSize(int fd);

// ReadExactly: reads `size` bytes from `fd` into `out`; false on an error or when the file ends
// before them.
bool ReadExactly(int fd, BYTE* out, std::size_t size);

// How an output file is opened: created anew (replacing a file of that name) or appended to.
enum class WriteMode { kAppend, kReplace };

// OpenForWriting: `path` opened for writing in `mode`, created when missing (read-only for
// everyone when `read_only`, subject to the umask); an empty handle when it cannot be opened.
UniqueFd OpenForWriting(const std::filesystem::path& path, WriteMode mode, bool read_only = false);

// WriteAll: writes all `size` bytes to `fd`; false on any error.
bool WriteAll(int fd, const BYTE* data, std::size_t size);

// WriteFileBytes: writes `size` bytes to a new or appended file and closes it; false when the
// file cannot be opened, written or closed.
bool WriteFileBytes(const std::filesystem::path& path, WriteMode mode, const BYTE* data,
                    std::size_t size);

// ReplaceFileBytes: `path` replaced by a file of `size` bytes, written beside it and renamed over
// it (the old file's permissions kept); false, with the old file untouched, on any error.
bool ReplaceFileBytes(const std::filesystem::path& path, const BYTE* data, std::size_t size);

}  // namespace vardec
