// SendMail: missing texts, the 492-byte limit, the body in Windows-1250 on the
// wire and as the last message, the error record, and the port's low 16 bits.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/mail/send_mail.h"
#include "crypto/mail/testing/scripted_smtp_server.h"
#include "tests/support/scoped_user_state.h"

namespace {

using smtp_testing::AcceptingScript;
using smtp_testing::ScriptedSmtpServer;
using Text = std::optional<std::u16string_view>;

// A body and its Windows-1250 bytes, written out by hand from the code page's table.
constexpr std::u16string_view kBody = u"Příliš žluťoučký kůň";
constexpr std::string_view kBody1250 = "P\xF8\xEDli\x9A \x9Elu\x9Do\x75\xE8k\xFD k\xF9\xF2";

class SendMailTest : public testing::Test {
 protected:
  // Send: SendMail with the texts given, the others as in a good mail to `port`.
  LONG Send(UINT port, Text server = u"127.0.0.1", Text from = u"a@example.cz",
            Text to = u"b@example.cz", Text reply_to = u"c@example.cz",
            Text subject = u"Předmět", Text body = kBody) {
    return vardec::mail::SendMail(engine_, server, port, from, to, reply_to, subject, body);
  }
  std::string LastMessage() const {
    return std::string(reinterpret_cast<const char*>(engine_.lastMessage.get()),
                       engine_.lastMessageLength);
  }

  testing_support::ScopedUserState state_;
  CCryptoContext engine_;
};

TEST_F(SendMailTest, TheBodyGoesOutInWindows1250AndBecomesTheLastMessage) {
  ScriptedSmtpServer server(AcceptingScript());
  engine_.lastError.Set(4000, 7);
  EXPECT_EQ(Send(server.port()), 0);
  server.Finish();
  EXPECT_EQ(engine_.lastError.GetNumber(), 0);
  EXPECT_EQ(engine_.lastError.GetInfo(), 0);
  const std::vector<std::string> commands = server.Commands();
  ASSERT_EQ(commands.size(), 6u);
  EXPECT_NE(commands[4].find("\r\nSubject: P\xF8\x65\x64m\xECt\r\n"), std::string::npos);
  EXPECT_NE(commands[4].find("\r\n\r\n" + std::string(kBody1250) + "\r\n.\r\n"),
            std::string::npos);
  // The last message is the body's ANSI bytes with the terminating zero counted.
  EXPECT_EQ(LastMessage(), std::string(kBody1250) + '\0');
}

TEST_F(SendMailTest, AMissingTextIsRefusedBeforeAnythingElse) {
  for (int missing = 0; missing < 6; ++missing) {
    SCOPED_TRACE(missing);
    // A message of an earlier operation is freed whatever happens.
    engine_.lastMessage.reset(static_cast<BYTE*>(std::malloc(3)));
    engine_.lastMessageLength = 3;
    ScriptedSmtpServer server(AcceptingScript());
    Text texts[6] = {u"127.0.0.1", u"a@example.cz", u"b@example.cz",
                     u"c@example.cz", u"", kBody};
    texts[missing] = std::nullopt;
    EXPECT_EQ(vardec::mail::SendMail(engine_, texts[0], server.port(), texts[1], texts[2], texts[3],
                                     texts[4], texts[5]),
              kMsgMailParameterMissing);
    server.Finish();
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_EQ(engine_.lastError.GetNumber(), kMsgMailParameterMissing);
    EXPECT_EQ(engine_.lastError.GetInfo(), 0);
    EXPECT_EQ(engine_.lastMessage, nullptr);
    EXPECT_EQ(engine_.lastMessageLength, 0u);
  }
}

TEST_F(SendMailTest, EveryTextHasAtMost491AnsiBytes) {
  const std::u16string at_limit(491, u'č');
  const std::u16string over(492, u'č');
  struct Row {
    const char* why;
    int field;  // 0 server ... 5 body
    std::u16string text;
    LONG number;
  };
  const Row rows[] = {
      {"a body of 491 bytes is sent", 5, at_limit, 0},
      {"a body of 492 bytes", 5, over, kMsgMailParameterTooLong},
      {"a subject of 491 bytes is sent", 4, at_limit, 0},
      {"a subject of 492 bytes", 4, over, kMsgMailParameterTooLong},
      {"a sender of 492 bytes", 1, std::u16string(492, u'a'), kMsgMailParameterTooLong},
      {"a server of 492 bytes, before any lookup", 0, std::u16string(492, u'm'),
       kMsgMailParameterTooLong},
      {"the text counts up to its first NUL", 5, at_limit + u'\0' + at_limit, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ScriptedSmtpServer server(AcceptingScript());
    Text texts[6] = {u"127.0.0.1", u"a@example.cz", u"b@example.cz",
                     u"c@example.cz", u"S", u"B"};
    texts[row.field] = row.text;
    EXPECT_EQ(vardec::mail::SendMail(engine_, texts[0], server.port(), texts[1], texts[2], texts[3],
                                     texts[4], texts[5]),
              row.number);
    server.Finish();
    EXPECT_EQ(server.Connections(), row.number == 0 ? 1 : 0);
    EXPECT_EQ(engine_.lastError.GetNumber(), row.number);
    if (row.number == 0 && row.field == 5) {
      EXPECT_EQ(LastMessage(), std::string(491, '\xE8') + '\0');
      EXPECT_NE(server.Transcript().find("\r\n\r\n" + std::string(491, '\xE8') + "\r\n.\r\n"),
                std::string::npos);
    }
    if (row.number != 0) {
      EXPECT_EQ(engine_.lastMessage, nullptr);
    }
  }
}

TEST_F(SendMailTest, ConversionComesBeforeTheLineBreakCheck) {
  ScriptedSmtpServer server(AcceptingScript());
  // The body (converted last) is too long: 6011 although the subject holds a line break.
  EXPECT_EQ(Send(server.port(), u"127.0.0.1", u"a@b.cz", u"c@d.cz", u"e@f.cz", u"x\r\ny",
                 std::u16string(500, u'x')),
            kMsgMailParameterTooLong);
  // With the body in its limit the line break is refused, and the body is the last message.
  EXPECT_EQ(Send(server.port(), u"127.0.0.1", u"a@b.cz", u"c@d.cz", u"e@f.cz", u"x\r\ny"),
            kMsgMailParameterMissing);
  server.Finish();
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(LastMessage(), std::string(kBody1250) + '\0');
}

TEST_F(SendMailTest, ARefusalIsRecordedAndTheBodyStaysTheLastMessage) {
  smtp_testing::Script script = AcceptingScript();
  script.resize(4);
  script[3] = smtp_testing::Reply::Text("550 no such user\r\n");
  ScriptedSmtpServer server(script);
  EXPECT_EQ(Send(server.port()), kMsgMailRcptToRefused);
  EXPECT_EQ(engine_.lastError.GetNumber(), kMsgMailRcptToRefused);
  EXPECT_EQ(engine_.lastError.GetInfo(), 0);
  EXPECT_EQ(LastMessage(), std::string(kBody1250) + '\0');
}

TEST_F(SendMailTest, OnlyThePortsLow16BitsCount) {
  ScriptedSmtpServer server(AcceptingScript());
  EXPECT_EQ(Send(0x50000u + server.port()), 0);
  server.Finish();
  EXPECT_EQ(server.Connections(), 1);
}

}  // namespace
