// The library's Base64: the encoder against python's base64, the decoder's round trip and its
// documented leniencies.
#include "portal/text/Base64.h"

#include <gtest/gtest.h>

#include "portal/testing/test_oracle.h"

namespace tarvelo {
namespace {

// Inputs of every length 0 to 40 with every byte value, so all three tail forms and the high
// alphabet characters occur.
std::string Sample(std::size_t length, unsigned seed) {
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) {
    bytes.push_back(static_cast<char>((i * 97 + seed * 31 + (i >> 2)) & 0xFF));
  }
  return bytes;
}

TEST(Base64, EncoderMatchesPython) {
  std::string input;
  std::string ours;
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string bytes = Sample(length, static_cast<unsigned>(length));
    input += bytes;
    ours += Base64Encode(bytes) + "\n";
    // Our decoder takes our encoder's text back.
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes) << "length " << length;
  }
  std::string python = tarvelo_test::Python(
      "import base64, sys\n"
      "data = sys.stdin.buffer.read()\n"
      "pos = 0\n"
      "for length in range(41):\n"
      "    print(base64.b64encode(data[pos:pos + length]).decode())\n"
      "    pos += length\n",
      input);
  EXPECT_EQ(ours, python);
}

// A long input appended to text already in the string: the groups are written in place after
// it, the tail group included, as python encodes the whole.
TEST(Base64, LongInputAppendedMatchesPython) {
  std::string bytes;
  for (std::size_t i = 0; i < (std::size_t{2} << 20) + 1; ++i) {
    bytes.push_back(static_cast<char>((i * 131 + (i >> 9)) & 0xFF));
  }
  std::string ours = "kept:";
  Base64EncodeAppend(bytes, ours);
  const std::string python = tarvelo_test::Python(
      "import base64, sys\n"
      "sys.stdout.write('kept:' + base64.b64encode(sys.stdin.buffer.read()).decode())\n",
      bytes);
  EXPECT_EQ(ours.size(), python.size());
  EXPECT_TRUE(ours == python);  // not EXPECT_EQ: a mismatch would print megabytes
}

TEST(Base64, DecoderLeniencies) {
  struct Case {
    const char* what;
    std::string_view text;
    std::string_view bytes;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"padded", "YWI=", "ab"},
      {"unpadded two bytes", "YWI", "ab"},
      {"unpadded one byte", "YQ", "a"},
      {"four paddings give one zero byte", "====", "\0"sv},
      {"a lone last character forms no group", "YWJjY", "abc"},
      {"a single character gives nothing", "Y", ""},
      {"empty", "", ""},
      {"padding inside the text does not stop it", "YQ==YWI=", "aab"},
      {"a blank ends its group early and shifts the rest", "YW Jj", "a"},
      {"a line end counts as padding", "YWJj\nYWJj", "abc\x01\x85\x89"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Base64Decode(c.text), c.bytes);
  }
}

TEST(Base64, WideTextDecodesLikeNarrow) {
  EXPECT_EQ(Base64Decode(u"YWJjZA=="), "abcd");
  // A character beyond 8 bits is not in the alphabet: padding.
  EXPECT_EQ(Base64Decode(u"YWÁj"), "a");
  EXPECT_EQ(Base64Decode(u"YWĀj"), "a");  // U+0100 must not alias byte 0x00 or 'A'
}

TEST(Base64, OtherAlphabet) {
  // The URL-safe alphabet with "=" as padding; python's urlsafe decoder is the oracle.
  const std::string_view url_safe =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_=";
  std::string bytes = Sample(32, 7);
  std::string text = tarvelo_test::Python(
      "import base64, sys\n"
      "sys.stdout.write(base64.urlsafe_b64encode(sys.stdin.buffer.read()).decode())\n",
      bytes);
  ASSERT_NE(text.find_first_of("-_"), std::string::npos);
  EXPECT_EQ(Base64DecodeWithAlphabet(text, url_safe), bytes);
  // "+" and "/" are foreign to it and count as padding.
  EXPECT_EQ(Base64DecodeWithAlphabet(std::string_view("YW+j"), url_safe), "a");
}

}  // namespace
}  // namespace tarvelo
