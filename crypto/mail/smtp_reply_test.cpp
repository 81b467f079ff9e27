// Whole replies out of the server's bytes: numbers, the accepting rule, multi-line replies and
// replies split across receives at every point.
#include "crypto/mail/smtp_reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vardec::mail {
namespace {

// Digits are read up to the first non-digit, so "25x" gives 25. The overflow row returns 999999999
// because the ninth digit is refused once the number has reached 99999999.
TEST(ReplyNumber, LeadingDigitsAfterBlanks) {
  struct Row {
    const char* line;
    int number;
  };
  const Row rows[] = {
      {"250 ok", 250}, {"  354 go", 354}, {"\t221", 221}, {"220", 220},
      {"hello", 0},    {"", 0},           {"25x", 25},    {"2500 long", 2500},
      {"99999999999999 overflow", 999999999},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(ReplyNumber(row.line), row.number);
  }
}

// The rows sit on both edges of the accepted range: 199 and 200, 399 and 400. 2500 comes from a
// four-digit line, so it lies outside the range and is refused.
TEST(IsAcceptedReply, OnlyCompletionAndIntermediateCodes) {
  struct Row {
    int number;
    bool accepted;
  };
  // 400 is a refusal like every 4xx; a line without a number (0) is no acceptance.
  const Row rows[] = {{0, false},   {199, false}, {200, true},   {250, true},  {354, true},
                      {399, true},  {400, false}, {421, false},  {550, false}, {2500, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(IsAcceptedReply(row.number), row.accepted);
  }
}

// Replies: every reply number the reader gives for `stream`, fed in pieces cut at `cuts`.
std::vector<int> Replies(const std::string& stream, const std::vector<std::size_t>& cuts) {
  // The stream is fed in slices that end at each cut and then at its end, and every complete reply
  // is drained after each slice. The cuts must be ascending.
  SmtpReplyReader reader;
  std::vector<int> numbers;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(stream.size());
  for (const std::size_t to : ends) {
    reader.Feed(std::string_view(stream).substr(from, to - from));
    from = to;
    while (std::optional<int> number = reader.TakeReply()) numbers.push_back(*number);
  }
  return numbers;
}

// Each stream is checked three ways: whole, cut once at every position, and fed one byte at a
// time. All three must give the same reply numbers.
TEST(SmtpReplyReader, MultiLineRepliesWholeAtEverySplit) {
  struct Row {
    const char* why;
    std::string stream;
    std::vector<int> replies;
  };
  // A line without a code is not a continuation line, so it ends a reply of its own with the
  // number 0.
  const Row rows[] = {
      {"one line", "220 ready\r\n", {220}},
      {"continuation lines", "220-first\r\n220-second\r\n220 last\r\n", {220}},
      {"the last line's code counts", "250-a\r\n251 b\r\n", {251}},
      {"a bare code ends the reply", "250-a\r\n250\r\n", {250}},
      {"two replies in one receive", "250 a\r\n354 b\r\n", {250, 354}},
      {"LF alone ends a line", "220-x\n220 y\n", {220}},
      {"a line without a code ends the reply with 0", "junk\r\n250 ok\r\n", {0, 250}},
      {"an unfinished last line is no reply", "250-a\r\n250 b", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(Replies(row.stream, {}), row.replies);
    for (std::size_t cut = 1; cut < row.stream.size(); ++cut) {
      SCOPED_TRACE(cut);
      EXPECT_EQ(Replies(row.stream, {cut}), row.replies);
    }
    std::vector<std::size_t> bytewise;
    for (std::size_t cut = 1; cut < row.stream.size(); ++cut) bytewise.push_back(cut);
    EXPECT_EQ(Replies(row.stream, bytewise), row.replies);
  }
}

// Each line is 1006 bytes and continues the reply. The loop feeds 66 lines, because the last feed
// starts at 65390 bytes fed, which is still within 65536. That leaves 66396 bytes pending, above
// kMaxReplyBytes.
TEST(SmtpReplyReader, AnEndlessReplyOverflows) {
  SmtpReplyReader reader;
  const std::string line = "250-" + std::string(1000, 'x') + "\r\n";
  for (std::size_t fed = 0; fed <= SmtpReplyReader::kMaxReplyBytes; fed += line.size()) {
    ASSERT_FALSE(reader.Overflowed());
    reader.Feed(line);
    // TakeReply finds only continuation lines, so it returns nullopt and leaves every byte
    // pending.
    EXPECT_FALSE(reader.TakeReply());
  }
  EXPECT_TRUE(reader.Overflowed());
}

}  // namespace
}  // namespace vardec::mail
