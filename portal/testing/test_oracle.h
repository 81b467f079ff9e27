// Test helpers that ask outside tools (python3, iconv, date) for the expected values, so the
// library's results are checked against an independent implementation.
#pragma once

#include <string>
#include <string_view>

namespace tarvelo_test {

// RunTool: runs `command` through /bin/sh with `input` on its standard input and returns its
// standard output; `ok` is false when the command did not exit with 0.
std::string RunTool(const std::string& command, std::string_view input, bool* ok);

// Python: runs a python3 program (given as source text) with `input` on its standard input and
// returns its standard output; fails the current test when python3 fails.
std::string Python(const std::string& program, std::string_view input = {});

// Utf16ToUtf8: the UTF-8 bytes of a UTF-16 text (for handing test texts to the tools).
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace tarvelo_test
