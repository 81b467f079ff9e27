// The text test of bytes, and the engine's cached form of it for the last message.
#include "crypto/create_shared/binary_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "crypto/create_shared/engine_text.h"
#include "crypto/engine/crypto_context.h"
#include "tests/support/scoped_user_state.h"

namespace {

// Each row's bytes are kept in a std::string with an explicit length so that embedded and trailing
// zeros count. Only the very last byte is taken as a terminator, so "ab\0\0" still has a zero
// inside.
TEST(IsBinaryData, Table) {
  struct Row {
    const char* why;
    std::string bytes;
    bool binary;
  } rows[] = {
      {"plain letters", "abc", false},
      {"a closing zero is a terminator", std::string("abc\0", 4), false},
      {"a zero in the middle", std::string("a\0c", 3), true},
      {"a lone zero is the closing one", std::string("\0", 1), false},
      {"two zeros at the end: the first is inside", std::string("ab\0\0", 4), true},
      {"TAB, LF and CR are text", "a\tb\r\nc", false},
      {"form feed (12)", "a\fb", true},
      {"vertical tab (11)", "a\vb", true},
      {"byte 1", "a\x01", true},
      {"byte 31", "a\x1f", true},
      {"ESC (27) in an escape sequence", "\x1b[0m", true},
      {"DEL and the upper half are text", "\x7f\x80\xe9\xff", false},
      {"nothing", "", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(IsBinaryData(reinterpret_cast<const BYTE*>(r.bytes.data()),
                           static_cast<DWORD>(r.bytes.size())),
              r.binary);
  }
  EXPECT_FALSE(IsBinaryData(nullptr, 5));  // no buffer counts as text
}

TEST(IsLastMessageText, CachedUntilTheMessageIsFreed) {
  testing_support::ScopedUserState state;
  CCryptoContext engine;
  // set_message frees the previous message first; the test relies on this to drop the cached
  // answer before the new bytes are put in place.
  auto set_message = [&](const std::string& bytes) {
    engine.FreeLastMessage();
    engine.lastMessage.reset(static_cast<BYTE*>(std::malloc(bytes.size())));
    std::memcpy(engine.lastMessage.get(), bytes.data(), bytes.size());
    engine.lastMessageLength = static_cast<DWORD>(bytes.size());
  };
  // Bytes above 127 and CR LF are text, so the first answer is true and is cached as 1.
  set_message("Dobr\xfd den\r\n");
  EXPECT_TRUE(vardec::IsLastMessageText(engine));
  EXPECT_EQ(engine.lastMessageIsText, 1);
  // The cache answers until the message is freed, even when the bytes change under it.
  engine.lastMessage.get()[0] = 0x02;
  EXPECT_TRUE(vardec::IsLastMessageText(engine));
  // The control bytes 3, 2 and 1 make this binary; the closing zero is ignored.
  set_message(std::string("\x30\x03\x02\x01\x00", 5));
  EXPECT_FALSE(vardec::IsLastMessageText(engine));
  EXPECT_EQ(engine.lastMessageIsText, 0);
  engine.FreeLastMessage();
  EXPECT_TRUE(vardec::IsLastMessageText(engine));  // no message is text
}

}  // namespace
