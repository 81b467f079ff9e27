// Input conversion by code page and the message hash, against independent values (Python's
// codecs for the code pages, the SHA-1 test vector of FIPS 180).
#include <gtest/gtest.h>

#include "crypto/create_shared/create_input.h"
#include "crypto/create/testing/create_sign_test_support.h"
#include "crypto/create/message_hash.h"
#include "crypto/engine/vd_action.h"

namespace create_sign_test {
namespace {

using InputTest = EngineTest;

std::string Hex(const BYTE* p, DWORD n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (DWORD i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

TEST_F(InputTest, CodePagesTurnTheTextIntoTheirBytes) {
  struct Case {
    LONG code_page;
    std::u16string text;
    LONG expected_result;
    const char* hex;
  } cases[] = {
      {0, u"ab", 0, "61006200"},           // raw UTF-16LE, no terminator
      {1, u"č", 0, "E8"},                  // ANSI (1250)
      {3, u"č", 0, "9F"},                  // OEM (852)
      {5, u"č", 0, "C48D"},                // UTF-8
      {6, u"č", 0, "E8"},                  // own Windows-1250 table
      {7, u"č", 0, "E8"},                  // own ISO-8859-2 table
      {8, u"č", 0, "9F"},                  // own CP852 table
      {9, u"YWJj", 0, "616263"},           // Base64 of "abc"
      {9, u"!!!!", 3, ""},                 // nothing decodes
      {10, u"x", 6, ""},                   // no such code page
      {1, u"", 30, ""},                    // empty input
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code_page);
    engine_->CfgCodePageNumber = c.code_page;
    BSTR in = SysAllocStringLen(c.text.data(), static_cast<UINT>(c.text.size()));
    EXPECT_EQ(vardec::InputToBytes(*engine_, in, 0, false, false), c.expected_result);
    SysFreeString(in);
    if (c.expected_result == 0) {
      EXPECT_EQ(Hex(engine_->lastMessage.get(), engine_->lastMessageLength), c.hex);
    }
  }
}

TEST_F(InputTest, GetHashOfAbc) {
  struct Case {
    DWORD flags;
    std::u16string expected;
  } cases[] = {
      {0, u"A999 3E36 4706 816A BA3E 2571 7850 C26C 9CD0 D89D"},
      {vdEncode, u"qZk+NkcGgWq6PiVxeFDCbJzQ2J0=\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    BSTR in = SysAllocString(u"abc");
    BSTR out = nullptr;
    EXPECT_EQ(vardec::create::ComputeMessageHash(*engine_, in, 4, &out, c.flags), 0);
    EXPECT_EQ(std::u16string(out, SysStringLen(out)), c.expected);
    EXPECT_EQ(engine_->lastError.GetNumber(), 0);
    SysFreeString(out);
    SysFreeString(in);
  }
}

}  // namespace
}  // namespace create_sign_test
