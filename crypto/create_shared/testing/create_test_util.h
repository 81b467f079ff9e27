// Helpers for the create side's tests: running an outside tool, and files as byte strings.
#pragma once

#include <filesystem>
#include <string>

namespace create_test {

// Shell: the standard output of the shell command `command`; fails the current test when the
// command cannot be run or exits non-zero.
std::string Shell(const std::string& command);

// Quote: `text` as one single-quoted shell word.
std::string Quote(const std::string& text);

// WriteBytes / ReadBytes: a whole file from or into a byte string.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
std::string ReadBytes(const std::filesystem::path& path);

// RandomBytes: `count` bytes from a fixed-seed generator (`seed` picks the sequence).
std::string RandomBytes(size_t count, unsigned seed);

// WithCrLf: `text` with every LF turned into CR LF.
std::string WithCrLf(const std::string& text);

}  // namespace create_test
