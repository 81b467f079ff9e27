// Reading the input a person names on a tool's command line: a regular file, or a pipe, a FIFO
// or a terminal standing for one (/dev/stdin, a shell's process substitution), each read with
// a bound; a folder, or a FIFO that no writer opens, is refused instead of blocking.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

namespace platform {

// kNamedInputWriterWait: how long a FIFO in the file system is waited on for its writer.
inline constexpr std::chrono::seconds kNamedInputWriterWait{5};

// ReadNamedInput: the whole content of `path`, of at most `max_size` bytes, into `*out`. A
// regular file is read as ReadRegularFile reads it; a pipe, a character device (a terminal)
// or a FIFO is read to its end under the same bound, a FIFO in the file system once a writer
// has come within kNamedInputWriterWait. False with `*error` set to the errno: EISDIR for a
// folder, EFBIG beyond the bound, ETIMEDOUT for a FIFO no writer opened in time, or that of
// the open or the read.
bool ReadNamedInput(const std::filesystem::path& path, std::size_t max_size, std::string* out,
                    int* error);

// NamedInputProblem: the words for a failure of ReadNamedInput that the system's error texts
// do not say well (a folder, an input beyond `max_size`, a FIFO without a writer); empty for
// the others, which callers give as the system's text.
std::string NamedInputProblem(int error, std::size_t max_size);

}  // namespace platform
