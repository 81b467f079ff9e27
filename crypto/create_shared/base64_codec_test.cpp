// The module's Base64 text against coreutils' base64 (72 columns, CR LF added), its sizes, the
// tolerant decoder's armour and group rules, and the engine's EncodeBase64 step.
#include "crypto/create_shared/base64_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/create_shared/testing/create_shared_test_support.h"
#include "crypto/create_shared/engine_text.h"
#include "crypto/engine/crypto_context.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace {

using create_test::RandomBytes;
using create_test::ToolOutput;
using create_test::WithCrLf;

// Views the characters of `s` as the BYTE pointer the codec takes; the pointer is only valid while
// `s` lives.
const BYTE* Bytes(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }

// Encode: our text of `data` without its terminating zero; checks the reported length.
std::string Encode(const std::string& data) {
  // The first call has no buffer and only asks for the size: it returns null and sets `needed` to
  // the full length with the terminating zero, 7 for "abc".
  DWORD needed = 0;
  EXPECT_EQ(Base64Encode(Bytes(data), static_cast<DWORD>(data.size()), nullptr, &needed), nullptr);
  // Filled with 'X' so that any byte the encoder fails to write shows up in the comparison; the
  // second call must return this same buffer and report the same length.
  std::string text(needed, 'X');
  DWORD length = needed;
  EXPECT_EQ(Base64Encode(Bytes(data), static_cast<DWORD>(data.size()), text.data(), &length),
            text.data());
  EXPECT_EQ(length, needed);
  // The last character must be the zero the encoder writes; it is then dropped so the result
  // compares with plain text.
  EXPECT_EQ(text.back(), '\0');
  text.pop_back();
  return text;
}

// Decoded: the bytes decoded from `text`, or nullopt when the decoder reports failure (a
// count of 0 for text that has Base64 in it).
struct Decoded {
  bool ok;
  std::string bytes;
};
// Decode makes the same two calls as Encode: a sizing call with no buffer, then one into a buffer
// of exactly that size. `ok` needs both a returned buffer and a nonzero count, so text that
// decodes to nothing (empty, or only an incomplete group) has `ok` false here.
Decoded Decode(const std::string& text) {
  DWORD needed = 0;
  EXPECT_EQ(Base64Decode(text.data(), static_cast<std::int64_t>(text.size()), nullptr, &needed),
            nullptr);
  std::string out(needed, '\0');
  DWORD length = needed;
  BYTE* result = Base64Decode(text.data(), static_cast<std::int64_t>(text.size()),
                              reinterpret_cast<BYTE*>(out.data()), &length);
  EXPECT_EQ(length, needed);
  return {result != nullptr && needed > 0, out};
}

// The sizes sit around multiples of 3 (groups) and of 54 (one 72-character line), e.g. 53, 54, 55
// and 107, 108, 109, so partial groups, exact lines and a short last line are each compared; every
// size seeds its own random bytes.
TEST(Base64Encode, MatchesCoreutilsAtLineAndGroupBoundaries) {
  const testing_support::ScratchFolder dir;
  const std::string file = dir / "data";
  for (size_t n :
       {1, 2, 3, 4, 5, 52, 53, 54, 55, 56, 57, 106, 107, 108, 109, 110, 162, 1000, 4096}) {
    SCOPED_TRACE(n);
    const std::string data = RandomBytes(n, static_cast<unsigned>(n));
    ASSERT_TRUE(testing_support::WriteFileBytes(file, data));
    // base64 -w72 breaks lines where the encoder does, and WithCrLf gives those lines the CR LF
    // ends the module writes.
    const std::string expected = WithCrLf(ToolOutput({"base64", "-w72", file}));
    EXPECT_EQ(Encode(data), expected);
    // And back, through the decoder.
    const Decoded back = Decode(expected);
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.bytes, data);
  }
}

TEST(Base64Encode, KnownShapes) {
  // Zero bytes: only the terminating zero.
  EXPECT_EQ(Encode(""), "");
  EXPECT_EQ(Encode("abc"), "YWJj\r\n");
  // 54 bytes are 18 groups, i.e. 72 characters, plus CR LF: 74.
  EXPECT_EQ(Encode(std::string(54, 'a')).size(), 74u);  // one full line and CR LF
  const std::string two = Encode(std::string(55, 'a'));
  // 55 bytes give a full line of 72 and CR LF, then the one byte left gives "YQ==" and CR LF: 72 +
  // 2 + 4 + 2 = 80.
  ASSERT_EQ(two.size(), 80u);
  EXPECT_EQ(two.substr(72, 2), "\r\n");
  EXPECT_EQ(two.substr(74), "YQ==\r\n");
}

TEST(Base64Encode, TooSmallBufferWritesNothing) {
  char text[8];
  std::memset(text, '#', sizeof text);
  DWORD length = 6;  // "YWJj\r\n" needs 7 with the zero
  EXPECT_EQ(Base64Encode(Bytes("abc"), 3, text, &length), nullptr);
  EXPECT_EQ(length, 7u);
  // All 8 bytes are checked, so not even the terminating zero may have been written.
  EXPECT_EQ(std::string(text, 8), std::string(8, '#'));
}

TEST(Base64Encode, TextBeyondThirtyTwoBitsIsRefused) {
  // The size is decided before any byte is read.
  DWORD length = 123;
  // A count of 0xFFFFFFFF needs 5885695925 characters (see the size table), which is above 32
  // bits; so the null data pointer is never read, and the needed length is 0 rather than a wrapped
  // value.
  EXPECT_EQ(Base64Encode(nullptr, 0xFFFFFFFFu, nullptr, &length), nullptr);
  EXPECT_EQ(length, 0u);
}

// Worked row: 108 bytes are 36 groups and 144 characters; at 18 groups per line that makes 2
// lines, which add 4 for breaks, and 1 more for the zero gives 149. Last row: 1431655765 groups
// give 5726623060 characters, and 79536432 lines add 159072864, plus 1.
TEST(Base64EncodedSize, Table) {
  struct Row {
    std::uint64_t count;
    DWORD line, width;
    std::uint64_t size;
    const char* why;
  } rows[] = {
      {0, 72, 2, 1, "nothing: the terminating zero"},
      {3, 72, 2, 7, "abc: one group and CR LF"},
      {54, 72, 2, 75, "exactly one full line"},
      {55, 72, 2, 81, "a second line of one group"},
      {108, 72, 2, 149, "exactly two lines"},
      {3, 3, 2, 5, "line length 3 and below: no breaks"},
      {3, 0, 2, 5, "no line length"},
      {4, 76, 1, 10, "two groups, one line, one-character breaks"},
      {0xFFFFFFFFull, 72, 2, 5885695925ull, "4 GiB: no 32-bit wrap"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(Base64EncodedSize(r.count, r.line, r.width), r.size);
  }
}

// Rows marked not ok must fail and leave no bytes. Rows marked ok compare only the bytes, so
// "incomplete group only" and "empty text" pass with no bytes even though Decode's `ok` is false
// for them.
TEST(Base64Decode, ToleranceTable) {
  struct Row {
    const char* why;
    std::string text;
    bool ok;
    std::string bytes;
  } rows[] = {
      {"bare body", "YWJj\r\n", true, "abc"},
      {"PKCS7 armour", "-----BEGIN PKCS7-----\r\nYWJj\r\n-----END PKCS7-----\r\n", true, "abc"},
      {"certificate armour", "-----BEGIN CERTIFICATE-----\r\nYWJj\r\n-----END CERTIFICATE-----",
       true, "abc"},
      {"blanks and line ends before the armour", " \r\n\t-----BEGIN X-----\nYWJj\n-----END X-----",
       true, "abc"},
      {"label with blanks and signs", "-----BEGIN A b=c/d-----\nYWJj\n-----END A b=c/d-----", true,
       "abc"},
      {"only the first of two blocks",
       "-----BEGIN A-----\nYWJj\n-----END A-----\n-----BEGIN B-----\nZGVm\n-----END B-----\n", true,
       "abc"},
      {"armour without END line", "-----BEGIN X-----\nYWJjZGVm", true, "abcdef"},
      {"four opening dashes", "----BEGIN X-----\nYWJj\n-----END X-----", false, ""},
      {"six opening dashes", "------BEGIN X-----\nYWJj\n-----END X-----", false, ""},
      {"four dashes after the label", "-----BEGIN X----\nYWJj\n-----END X-----", false, ""},
      {"text ends inside the label: decoded from the start", "-----BEGIN X", true,
       std::string("\x04\x41\x88", 3)},
      {"text before the armour: no armour", "x-----BEGIN X-----\nYWJj", true,
       std::string("\xc4\x11\x06\x20\xd5\xd8", 6)},
      {"blanks, tabs and line ends inside groups", "Y W\tJ\r\nj Z\nG\r\nV m", true, "abcdef"},
      {"bytes above 127 and controls skipped", "YW\xc3\xa9J\x01j", true, "abc"},
      {"one pad", "YWI=", true, "ab"},
      {"two pads", "YQ==", true, "a"},
      {"four pads: first place", "====", false, ""},
      {"pad in the first place", "=WJj", false, ""},
      {"pad in the second place", "Y=Jj", false, ""},
      {"pad in the second place of a later group", "YWJjZ=Vm", false, ""},
      {"pad in the third place ends the text", "YQ=jZGVm", true, "a"},
      {"nothing read after a padded group", "YQ==ZGVm", true, "a"},
      {"five characters: first group only", "YWJjZ", true, "abc"},
      {"incomplete group only", "YWJ", true, ""},
      {"empty text", "", true, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    // For "text ends inside the label" the armour is never completed, so the whole text is read:
    // the dashes and the blank are skipped, BEGI makes one group of three bytes and NX is dropped
    // as incomplete.
    const Decoded d = Decode(r.text);
    if (r.ok) {
      EXPECT_EQ(d.bytes, r.bytes);
    } else {
      EXPECT_FALSE(d.ok);
      EXPECT_TRUE(d.bytes.empty());
    }
  }
}

TEST(Base64Decode, CapacityAndLength) {
  // A buffer one byte short: no result, the full count, nothing beyond the capacity touched.
  BYTE out[8];
  std::memset(out, 0xEE, sizeof out);
  DWORD length = 5;
  // With a capacity of 5 the first group fits (3 bytes). The second would reach 6, so the fast
  // path stops; the per-character path writes bytes 4 and 5 and only counts the sixth, which
  // leaves out[5] at 0xEE.
  EXPECT_EQ(Base64Decode("YWJjZGVm", -1, out, &length), nullptr);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(out[5], 0xEE);
  // A length shorter than the text stops there; -1 reads to the zero.
  length = sizeof out;
  // A length of 4 covers only "YWJj", so 3 bytes come out.
  EXPECT_EQ(Base64Decode("YWJjZGVm", 4, out, &length), out);
  EXPECT_EQ(length, 3u);
  length = sizeof out;
  // -1 measures the text with strlen, so the "YWJj" after the embedded zero is never read.
  EXPECT_EQ(Base64Decode("YWJjZGVm\0YWJj", -1, out, &length), out);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "abcdef");
}

TEST(Base64Decode, TextIsLeftAsItWas) {
  const std::string text = "-----BEGIN PKCS7-----\r\nYWJj\r\n-----END PKCS7-----\r\n";
  std::string copy = text;
  DWORD length = 0;
  // No buffer is given, so only the count is asked for; the comparison then shows that the
  // writable copy's armour and body are unchanged.
  Base64Decode(copy.data(), -1, nullptr, &length);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(copy, text);
}

TEST(Base64Decode, OpensslPemBody) {
  // A PEM file written by openssl decodes to the DER openssl writes for it.
  const testing_support::ScratchFolder dir;
  const std::string key = dir / "k.pem";
  ToolOutput({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key});
  const std::string pem = ToolOutput({"openssl", "pkey", "-in", key, "-pubout"});
  const std::string der = ToolOutput({"openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"});
  // The PEM output carries BEGIN/END armour lines, so this runs the decoder's armour path on real
  // tool output.
  const Decoded d = Decode(pem);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.bytes, der);
}

// What follows the bytes the decoder reads: the texts of two messages one after another, a
// second armour block, and what may close a text without being more of it.
TEST(Base64TextHoldsMore, WhatFollowsTheDecodedBytes) {
  // "abc" encodes to "YWJj" with no pad, so the decoder can read on past it; "a" encodes to
  // "YQ==", after which the decoder stops.
  const std::string one = "abc";  // 3 bytes, no padding
  const std::string two = "a";    // 1 byte, padded
  struct Row {
    const char* why;
    std::string text;
    std::uint64_t count;  // the bytes decoded
    bool more;
  } rows[] = {
      {"one text, its line end", Encode(one), 3, false},
      {"a padded text and empty lines", Encode(two) + "\r\n\r\n", 1, false},
      {"a padded text and another after it", Encode(two) + Encode(one), 1, true},
      {"the decoder read both unpadded texts", Encode(one) + Encode(one), 6, false},
      {"an unpadded text and an incomplete group", Encode(one) + "QQ", 3, true},
      {"stray characters that are not Base64", Encode(two) + "!*\r\n", 1, false},
      {"armour closed, a line end", "-----BEGIN PKCS7-----\r\n" + Encode(two) +
                                        "-----END PKCS7-----\r\n", 1, false},
      {"armour, a second block", "-----BEGIN PKCS7-----\n" + Encode(two) +
                                     "-----END PKCS7-----\n-----BEGIN PKCS7-----\n" +
                                     Encode(one) + "-----END PKCS7-----\n", 1, true},
      {"armour, a bare text after it", "-----BEGIN PKCS7-----\n" + Encode(two) +
                                           "-----END PKCS7-----\n" + Encode(one), 1, true},
      {"armour, more inside the block", "-----BEGIN PKCS7-----\n" + Encode(two) + Encode(one) +
                                            "-----END PKCS7-----\n", 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Each row's count is first checked against what Decode really reads, e.g. 1 for a padded text
    // followed by another, because decoding ends after "YQ==".
    ASSERT_EQ(Decode(row.text).bytes.size(), row.count);
    // For "an unpadded text and an incomplete group", 3 bytes account for 4 characters, so the Q
    // after them is more. For the stray "!*" neither character counts as Base64, while "=" does,
    // which is why "YQ==" uses up all 4.
    EXPECT_EQ(Base64TextHoldsMore(row.text.data(), row.text.size(), row.count), row.more);
  }
}

class EncodeBase64Test : public testing::Test {
 protected:
  // Because it is declared before engine_, the user state is set up before the engine is
  // constructed and torn down after the engine is destroyed.
  testing_support::ScopedUserState state_;
  CCryptoContext engine_;
};

TEST_F(EncodeBase64Test, HandsOutTheTextWithItsZero) {
  std::unique_ptr<char, CCryptoContext::FreeBytes> text;
  DWORD length = 99;
  // The text comes back held by the FreeBytes holder, and `length` counts the terminating zero: 7
  // for "abc".
  ASSERT_EQ(vardec::EncodeBase64(Bytes("abc"), 3, &text, &length), 0);
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(std::string(text.get(), length), std::string("YWJj\r\n\0", 7));
}

TEST_F(EncodeBase64Test, ZeroBytesGiveTheEmptyText) {
  std::unique_ptr<char, CCryptoContext::FreeBytes> text;
  DWORD length = 99;
  // Zero bytes still give a one-byte text holding only the zero.
  ASSERT_EQ(vardec::EncodeBase64(nullptr, 0, &text, &length), 0);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(text.get()[0], '\0');
}

TEST_F(EncodeBase64Test, Failures) {
  // A text already set is 6 and stays the caller's.
  std::unique_ptr<char, CCryptoContext::FreeBytes> text(static_cast<char*>(std::malloc(4)));
  char* const before = text.get();
  DWORD length = 99;
  EXPECT_EQ(vardec::EncodeBase64(Bytes("abc"), 3, &text, &length), 6);
  EXPECT_EQ(text.get(), before);
  EXPECT_EQ(length, 0u);
  // A text too long for a 32-bit length is 4, nothing handed out.
  std::unique_ptr<char, CCryptoContext::FreeBytes> none;
  length = 99;
  // 0xFFFFFFF0 bytes make 1431655760 groups, which need 5726623040 characters even before line
  // breaks, more than a DWORD holds; the null data pointer is never read.
  EXPECT_EQ(vardec::EncodeBase64(nullptr, 0xFFFFFFF0u, &none, &length), 4);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(length, 0u);
}

}  // namespace
