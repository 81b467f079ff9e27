// MD2 against the test suite of RFC 1319 (A.5), whole and fed in uneven pieces.
#include "crypto/engine/md2.h"

#include <gtest/gtest.h>

#include <string>

#include "asn1/testing/asn_test_support.h"

namespace {

// The message is fed in slices of `piece` octets, and min trims the last one: 26 octets in pieces
// of 7 go in as 7, 7, 7 and 5. The empty message never calls Update, so it tests Final alone.
std::string Md2Hex(const std::string& message, size_t piece) {
  Md2Context ctx;
  for (size_t at = 0; at < message.size(); at += piece)
    ctx.Update(reinterpret_cast<const uint8_t*>(message.data()) + at,
               std::min(piece, message.size() - at));
  uint8_t digest[Md2Context::kDigestSize];
  ctx.Final(digest);
  return asn_testing::ToHex(digest, sizeof digest);
}

TEST(Md2Test, Rfc1319TestSuite) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "83 50 E5 A3 E2 4C 15 3D F2 27 5C 9F 80 69 27 73"},
      {"a", "32 EC 01 EC 4A 6D AC 72 C0 AB 96 FB 34 C0 B5 D1"},
      {"abc", "DA 85 3B 0D 3F 88 D9 9B 30 28 3A 69 E6 DE D6 BB"},
      {"message digest", "AB 4F 49 6B FB 2A 53 0B 21 9F F3 30 31 FE 06 B0"},
      {"abcdefghijklmnopqrstuvwxyz", "4E 8D DF F3 65 02 92 AB 5A 41 08 C3 AA 47 94 0B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "DA 33 DE F2 A4 2D F1 39 75 35 28 46 C3 03 38 CD"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "D5 97 6F 79 D8 3D 3A 0D C9 80 6C 3C 66 F3 EF D8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // 100 covers every message in one call; 1 goes octet by octet; 7 crosses the 16-octet block
    // boundary unevenly; 16 matches it exactly. Every split must give the same digest.
    for (size_t piece : {size_t{100}, size_t{1}, size_t{7}, size_t{16}}) {
      SCOPED_TRACE(piece);
      EXPECT_EQ(Md2Hex(c.message, piece), c.digest);
    }
  }
}

}  // namespace
