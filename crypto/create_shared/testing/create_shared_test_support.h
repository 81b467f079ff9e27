// Helpers for the create side's tests: an outside tool's output as a checked step of a test, and
// test data (fixed-seed random bytes, CR LF line ends).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace create_test {

// ToolOutput: the standard output of `argv` (run without a shell); fails the current test when
// the tool cannot be run or exits non-zero.
std::string ToolOutput(const std::vector<std::string>& argv);

// RandomBytes: `count` bytes from a fixed-seed generator (`seed` picks the sequence).
std::string RandomBytes(size_t count, unsigned seed);

// WithCrLf: `text` with every LF turned into CR LF.
std::string WithCrLf(const std::string& text);

}  // namespace create_test
