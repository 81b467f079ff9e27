// Test helpers that ask python3 for the expected values, so the library's results are checked
// against an independent implementation.
#pragma once

#include <string>
#include <string_view>

namespace tarvelo_test {

// Python: runs a python3 program (given as source text) with `input` on its standard input and
// returns its standard output; fails the current test when python3 fails.
std::string Python(const std::string& program, std::string_view input = {});

// Utf16ToUtf8: the UTF-8 bytes of a UTF-16 text (for handing test texts to the tools).
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace tarvelo_test
