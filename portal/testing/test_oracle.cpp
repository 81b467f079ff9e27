// Asking python3 for the expected values of the portal's tests.
#include "portal/testing/test_oracle.h"

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace tarvelo_test {

std::string Python(const std::string& program, std::string_view input) {
  testing_support::ProcessOptions options;
  options.input = std::string(input);
  // The program goes on the command line after -c and the input is fed on standard input.
  const testing_support::ProcessResult result =
      testing_support::RunProcess({"python3", "-c", program}, options);
  // EXPECT, not ASSERT: a failed run marks the test failed but still returns whatever python3
  // wrote to standard output.
  EXPECT_TRUE(result.ok()) << "python3 failed:\n" << program << "\n" << result.err;
  return result.out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x1F600; an
    // unpaired surrogate is encoded as it stands.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    // The range picks the byte count: č, U+010D, is below 0x800 and becomes C4 8D; U+1F600 takes
    // four bytes, F0 9F 98 80.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace tarvelo_test
