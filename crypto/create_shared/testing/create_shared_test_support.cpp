// Helpers for the create side's tests.
#include "crypto/create_shared/testing/create_shared_test_support.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/child_process.h"

namespace create_test {

// Runs `argv` through RunProcess. On failure it records a non-fatal test failure and still returns
// whatever the tool wrote, so the caller's own checks also run.
std::string ToolOutput(const std::vector<std::string>& argv) {
  const testing_support::ProcessResult result = testing_support::RunProcess(argv);
  if (!result.ok()) {
    std::string line;
    // The words are joined with single spaces only to show the command in the failure message.
    for (const std::string& word : argv) line += (line.empty() ? "" : " ") + word;
    ADD_FAILURE() << "command failed (exit " << result.exit_code << ", signal " << result.signal
                  << "): " << line << "\n"
                  << result.err;
  }
  return result.out;
}

// The same `seed` and `count` always give the same bytes. Each byte is the low 8 bits of one
// 32-bit draw.
std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(count, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// Any CR already in `text` is kept, so "a\nb" becomes "a\r\nb" and "\r\n" becomes "\r\r\n".
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace create_test
