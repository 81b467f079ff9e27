// Test helper: runs a shell command (an outside tool used as the oracle) and returns its output.
#pragma once

#include <stdio.h>

#include <string>

namespace sys_test {

// ShellOutput: the standard output of `command` with trailing newlines removed; `status` gets
// the command's exit status when given.
inline std::string ShellOutput(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr) *status = -1;
    return out;
  }
  char buffer[512];
  size_t n;
  while ((n = ::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = ::pclose(pipe);
  if (status != nullptr) *status = rc;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Quoted: `text` as one single-quoted shell word.
inline std::string Quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace sys_test
