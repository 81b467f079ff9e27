// Plain file access for the create side: opening a regular file for reading, reading it
// exactly, and writing an output file, replaced or appended to, in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/sys/atomic_file.h"
#include "platform/sys/unique_fd.h"
#include "platform/win_types.h"

namespace vardec {

using platform::UniqueFd;

class PresentAhead;

// CloseFile: closes `fd` now; false, with the last error set, when the system reports an error.
bool CloseFile(UniqueFd& fd);

// OpenForReading: an existing regular file opened read-only, or an empty handle (the last error
// set) when it cannot be opened or is not a regular file.
UniqueFd OpenForReading(const std::filesystem::path& path);

// FileSize: the size of the open file `fd`; nullopt (the last error set) when it cannot be read.
std::optional<std::uint64_t> FileSize(int fd);

// ReadExactly: reads `size` bytes from `fd` into `out`; false on an error or when the file ends
// before them. A large read goes in pieces, the pages of each made present just before it is
// read into (see AllocateBytes' FillBy::kReads); `ahead`, when given, is told how far it got.
bool ReadExactly(int fd, BYTE* out, std::size_t size, PresentAhead* ahead = nullptr);

// How an output file is opened: created anew (replacing a file of that name), appended to, or
// created only where no file of that name stands (kCreateNew: anything there is refused and
// left as it is).
enum class WriteMode { kAppend, kReplace, kCreateNew };

// OpenForWriting: opens `file` as the new version of `path` in `mode` (kAppend: the old bytes
// first), after removing the temporary files killed writers left beside it. An existing file
// keeps its mode (and its owner and group where the process may set them) and must be
// writable; a new one is read-only for everyone when `read_only` (subject to the umask). Other
// writers of `path`, in any process, wait until file->Commit() or the end of `file`, so no
// append is lost. Nothing reaches `path` before file->Commit(), except when `path` is a character
// device or FIFO: that is written in place (appended to in kAppend), never replaced. False with
// the last error set.
bool OpenForWriting(const std::filesystem::path& path, WriteMode mode, platform::AtomicFile* file,
                    bool read_only = false);

// WriteAll: writes all `size` bytes to `fd`; false on any error.
bool WriteAll(int fd, const BYTE* data, std::size_t size);

// WriteFileBytes: `path` replaced (or appended to) by `size` bytes in one step through
// OpenForWriting; false, with the old file untouched, when it cannot be written.
bool WriteFileBytes(const std::filesystem::path& path, WriteMode mode, const BYTE* data,
                    std::size_t size);

// ReplaceFileBytes: WriteFileBytes in WriteMode::kReplace.
bool ReplaceFileBytes(const std::filesystem::path& path, const BYTE* data, std::size_t size);

}  // namespace vardec
