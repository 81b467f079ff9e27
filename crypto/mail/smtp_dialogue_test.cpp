// The SMTP dialogue against a scripted server on 127.0.0.1: what is sent in which order, each
// step's number when the server refuses, breaks off or keeps silent, and the cases decided
// before any connection.
#include "crypto/mail/smtp_dialogue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "crypto/engine/messages/message_numbers.h"
#include "crypto/mail/testing/scripted_smtp_server.h"
#include "tests/support/slow_lookup.h"

namespace vardec::mail {
namespace {

using smtp_testing::AcceptingScript;
using smtp_testing::Reply;
using smtp_testing::Script;
using smtp_testing::ScriptedSmtpServer;

constexpr SmtpTimeouts kShort{std::chrono::milliseconds(2000), std::chrono::milliseconds(1500),
                              kNetworkDialogueDeadline};

// The body's middle line is a lone "." between bare LF breaks; the expected transcript shows it
// doubled and the breaks turned into CRLF, while the bytes above 0x7F pass through unchanged.
const MailTexts kMail{"127.0.0.1", "odesilatel@example.cz", "prijemce@example.sk",
                      "odpoved@example.cz", "Zkou\x9Aka", "Prvn\xED\n.\nposledn\xED"};

// Everything the server receives, in order: four commands, the header block and a blank line, the
// body, the end-of-data marker, then QUIT.
const char kExpectedTranscript[] =
    "HELO 127.0.0.1\r\n"
    "MAIL FROM:<odesilatel@example.cz>\r\n"
    "RCPT TO:<prijemce@example.sk>\r\n"
    "DATA\r\n"
    "From: odesilatel@example.cz\r\n"
    "To: prijemce@example.sk\r\n"
    "Reply-To: odpoved@example.cz\r\n"
    "Subject: Zkou\x9Aka\r\n"
    "Mime-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=windows-1250\r\n"
    "Content-Transfer-Encoding: 8bit\r\n"
    "\r\n"
    "Prvn\xED\r\n..\r\nposledn\xED"
    "\r\n.\r\n"
    "QUIT\r\n";

TEST(SmtpDialogue, AnAcceptingServerGetsTheCommandsAndTheMessageInOrder) {
  ScriptedSmtpServer server(AcceptingScript());
  ASSERT_NE(server.port(), 0);
  // 0 only if every reply, the greeting through the end of data, was accepted.
  EXPECT_EQ(RunSmtpDialogue(kMail, server.port(), kShort), 0);
  server.Finish();
  EXPECT_EQ(server.Transcript(), kExpectedTranscript);
  EXPECT_FALSE(server.Premature());
}

// Script: the accepting script with step `index` (0 greeting ... 6 QUIT) replaced and the rest
// cut after it.
Script RefusingAt(std::size_t index, Reply reply) {
  // For example, index 3 keeps the greeting, HELO and MAIL FROM replies, puts `reply` in place of
  // RCPT TO's, and drops everything after it.
  Script script = AcceptingScript();
  script.resize(index + 1);
  script[index] = std::move(reply);
  return script;
}

TEST(SmtpDialogue, EachStepHasItsNumberWhenItDoesNotGoOn) {
  struct Row {
    const char* why;
    Script script;
    LONG number;
    std::vector<std::string> commands;  // what the server received, in order
  };
  // The commands as the server records them, without their CRLF; first(n) is what a failure at
  // step n should leave behind.
  const std::vector<std::string> to_data = {"HELO 127.0.0.1", "MAIL FROM:<odesilatel@example.cz>",
                                            "RCPT TO:<prijemce@example.sk>", "DATA"};
  const auto first = [&to_data](std::size_t n) {
    return std::vector<std::string>(to_data.begin(), to_data.begin() + n);
  };
  // A 400 reply is refused like a 5xx, because only 2xx and 3xx let a step go on; a close, or a
  // line without a number, fails the same way.
  const Row rows[] = {
      {"greeting 421", RefusingAt(0, Reply::Text("421 busy\r\n")), kMsgMailConnectError, {}},
      {"greeting 554", RefusingAt(0, Reply::Text("554 no\r\n")), kMsgMailConnectError, {}},
      {"greeting without a number", RefusingAt(0, Reply::Text("hello\r\n")),
       kMsgMailConnectError, {}},
      {"connection closed instead of a greeting", RefusingAt(0, Reply::Close()),
       kMsgMailConnectError, {}},
      {"HELO 501", RefusingAt(1, Reply::Text("501 syntax\r\n")), kMsgMailServerUnreachable,
       first(1)},
      {"HELO 400 is a refusal too", RefusingAt(1, Reply::Text("400 odd\r\n")),
       kMsgMailServerUnreachable, first(1)},
      {"HELO answered by closing", RefusingAt(1, Reply::Close()), kMsgMailServerUnreachable,
       first(1)},
      {"MAIL FROM 550", RefusingAt(2, Reply::Text("550 who\r\n")), kMsgMailFromRefused, first(2)},
      {"MAIL FROM 451", RefusingAt(2, Reply::Text("451 later\r\n")), kMsgMailFromRefused,
       first(2)},
      {"RCPT TO 550, no DATA follows", RefusingAt(3, Reply::Text("550 no such user\r\n")),
       kMsgMailRcptToRefused, first(3)},
      {"RCPT TO answered by closing", RefusingAt(3, Reply::Close()), kMsgMailRcptToRefused,
       first(3)},
      {"DATA 554", RefusingAt(4, Reply::Text("554 no data\r\n")), kMsgMailDataRefused, first(4)},
      {"end of data 552", RefusingAt(5, Reply::Text("552 too big\r\n")), kMsgMailSendError,
       {}},
      {"end of data answered by closing", RefusingAt(5, Reply::Close()), kMsgMailSendError, {}},
      {"a multi-line refusal of RCPT TO",
       RefusingAt(3, Reply::Text("550-no\r\n550-such\r\n550 user\r\n")), kMsgMailRcptToRefused,
       first(3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ScriptedSmtpServer server(row.script);
    ASSERT_NE(server.port(), 0);
    EXPECT_EQ(RunSmtpDialogue(kMail, server.port(), kShort), row.number);
    server.Finish();
    std::vector<std::string> commands = server.Commands();
    // A failure at the end of data comes after the whole message was sent, so the server holds
    // five entries, the last being the message with its end marker; these rows' own command lists
    // are empty and go unused.
    if (row.number == kMsgMailSendError) {
      // The message went out whole; what the server answered it with is the number.
      ASSERT_EQ(commands.size(), 5u);
      EXPECT_EQ(commands.back().substr(commands.back().size() - 5), "\r\n.\r\n");
    } else {
      EXPECT_EQ(commands, row.commands);
    }
    // No failing path sends QUIT.
    EXPECT_EQ(server.Transcript().find("QUIT"), std::string::npos);
  }
}

TEST(SmtpDialogue, MultiLineRepliesAreReadWholeBeforeTheNextCommand) {
  Script script = AcceptingScript();
  // A greeting in three pieces, a HELO reply of two lines split inside a line, a DATA reply in
  // two pieces: each command must wait for the reply's last line.
  script[0] = Reply::Split({"220-mail.example\r\n", "220-second line\r\n22", "0 ready\r\n"});
  script[1] = Reply::Split({"250-hello\r\n250-SIZE 100\r", "\n250 HELP\r\n"});
  // Even a single-line reply split inside its number must be joined before 354 is seen.
  script[4] = Reply::Split({"35", "4 go on\r\n"});
  ScriptedSmtpServer server(script);
  EXPECT_EQ(RunSmtpDialogue(kMail, server.port(), kShort), 0);
  server.Finish();
  EXPECT_FALSE(server.Premature());
  EXPECT_EQ(server.Transcript(), kExpectedTranscript);
}

TEST(SmtpDialogue, ASilentServerTimesOutWithTheStepsNumber) {
  struct Row {
    const char* why;
    std::size_t step;
    LONG number;
  };
  const Row rows[] = {
      {"no greeting", 0, kMsgMailConnectError},
      {"no answer to MAIL FROM", 2, kMsgMailFromRefused},
      {"no answer to DATA", 4, kMsgMailDataRefused},
      {"no answer to the end of data", 5, kMsgMailSendError},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Silent at `step`: the server stops answering there, so the wait ends only by the reply
    // time-out.
    ScriptedSmtpServer server(RefusingAt(row.step, Reply::Silent()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunSmtpDialogue(kMail, server.port(), kShort), row.number);
    const auto waited = std::chrono::steady_clock::now() - start;
    // It gave up after the reply time-out, not before and not much later.
    EXPECT_GE(waited, kShort.reply);
    EXPECT_LT(waited, kShort.reply + std::chrono::seconds(3));
  }
}

TEST(SmtpDialogue, TheWholeDialogueEndsAtItsDeadline) {
  // Each step alone is well within its time-out; together they are not.
  constexpr SmtpTimeouts kDeadline{std::chrono::milliseconds(2000),
                                   std::chrono::milliseconds(3000),
                                   std::chrono::milliseconds(2500)};
  using std::chrono::milliseconds;
  const auto late_at = [](std::size_t step, milliseconds delay) {
    Script script = AcceptingScript();
    script[step].delay = delay;
    return script;
  };
  struct Row {
    const char* why;
    Script script;
    LONG number;
    bool cut_off;  // the deadline ended it
  };
  // First row: with each reply 1 s late, the greeting comes at about 1 s and HELO's reply at about
  // 2 s; MAIL FROM's would come at about 3 s, past the 2.5 s deadline, so 6004. Last row: seven
  // replies at 250 ms each total about 1.75 s, within the deadline.
  const Row rows[] = {
      {"every step 1 s late: cut off waiting for MAIL FROM's reply",
       smtp_testing::LateScript(AcceptingScript(), milliseconds(1000)), kMsgMailFromRefused, true},
      {"the end of data answered after the deadline", late_at(5, milliseconds(2800)),
       kMsgMailSendError, true},
      {"QUIT answered after the deadline: the mail was taken", late_at(6, milliseconds(2800)), 0,
       true},
      {"every step a little late, all within the deadline",
       smtp_testing::LateScript(AcceptingScript(), milliseconds(250)), 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ScriptedSmtpServer server(row.script);
    ASSERT_NE(server.port(), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunSmtpDialogue(kMail, server.port(), kDeadline), row.number);
    const auto waited = std::chrono::steady_clock::now() - start;
    if (row.cut_off) {
      // At the deadline, not at the late step's own time-out.
      EXPECT_GE(waited, kDeadline.total);
      // Allows 450 ms of scheduling slack past the deadline.
      EXPECT_LT(waited, kDeadline.total + milliseconds(450));
    }
    server.Finish();
  }
}

// The server's name lookup is part of the dialogue: a resolver slower than the deadline ends
// the dialogue at the deadline with 6009, not when it answers; one that answers in time leads
// to the server it names.
TEST(SmtpDialogue, TheNameLookupEndsAtTheDeadline) {
  using std::chrono::milliseconds;
  // A total of 1.5 s against a resolver that takes 3 s in the second row.
  constexpr SmtpTimeouts kDeadline{milliseconds(2000), milliseconds(3000), milliseconds(1500)};
  struct Row {
    const char* why;
    milliseconds lookup;  // how long the resolver takes
    LONG number;
  };
  const Row rows[] = {
      {"the name answers at once: the mail goes out", milliseconds(0), 0},
      {"the resolver answers only after 3 s: cut off at the deadline", milliseconds(3000),
       kMsgMailServerNotFound},
  };
  MailTexts mail = kMail;
  mail.server = testing_support::kSlowLookupHost;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // SlowLookups reports false when the shim is not in the process; the test then stops here
    // instead of giving a misleading result.
    ASSERT_TRUE(testing_support::SlowLookups(row.lookup)) << "needs the slow-lookup shim";
    ScriptedSmtpServer server(AcceptingScript());
    ASSERT_NE(server.port(), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunSmtpDialogue(mail, server.port(), kDeadline), row.number);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, kDeadline.total + milliseconds(450));
    if (row.number != 0) {
      EXPECT_GE(waited, kDeadline.total);
    }
    server.Finish();
    // A failed lookup means no connection, so the server received no command.
    EXPECT_EQ(server.Commands().empty(), row.number != 0);
  }
  // The lookup left behind ends while the process lives on, and its answer goes nowhere.
  std::this_thread::sleep_for(milliseconds(2000));
  testing_support::SlowLookups(milliseconds(0));
}

TEST(SmtpDialogue, AQuitThatIsNotAnsweredDoesNotChangeTheResult) {
  Script script = AcceptingScript();
  // Closing instead of answering QUIT.
  script[6] = Reply::Close();
  ScriptedSmtpServer server(script);
  EXPECT_EQ(RunSmtpDialogue(kMail, server.port(), kShort), 0);
}

TEST(SmtpDialogue, NobodyListening) {
  const std::uint16_t port = smtp_testing::UnusedPort();
  ASSERT_NE(port, 0);
  // A connection refused on a port with no listener counts as no connection, 6003.
  EXPECT_EQ(RunSmtpDialogue(kMail, port, kShort), kMsgMailConnectError);
}

TEST(SmtpDialogue, ServerTextsAddressOrName) {
  struct Row {
    const char* why;
    const char* server;
    LONG number;
    bool connects;
  };
  // "127.0.0.1.localhost" begins with a digit but is no dotted address, so it gets no lookup and
  // no connection (6003); an empty text is treated as a name that does not resolve (6009).
  const Row rows[] = {
      {"a name resolved to loopback", "localhost", 0, true},
      {"a digit first and no address: no lookup, no connection", "127.0.0.1.localhost",
       kMsgMailConnectError, false},
      {"a name that does not resolve", "no-such-host.invalid", kMsgMailServerNotFound, false},
      {"an empty server", "", kMsgMailServerNotFound, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ScriptedSmtpServer server(AcceptingScript());
    MailTexts mail = kMail;
    mail.server = row.server;
    EXPECT_EQ(RunSmtpDialogue(mail, server.port(), kShort), row.number);
    server.Finish();
    EXPECT_EQ(server.Connections(), row.connects ? 1 : 0);
    if (row.connects) {
      // HELO carries the server text as given, here "localhost", not the address it resolved to.
      EXPECT_EQ(server.Commands().front(), std::string("HELO ") + row.server);
    }
  }
}

TEST(SmtpDialogue, UnsendableTextsAreRefusedBeforeAnyConnection) {
  struct Row {
    const char* why;
    MailTexts mail;
  };
  const auto with = [](auto change) {
    MailTexts mail = kMail;
    change(mail);
    return mail;
  };
  // Each row breaks one text: a line break that would start a new header or command, a blank, or a
  // '>' that would close the address early. Every row must give 6010 with no connection at all.
  const Row rows[] = {
      {"CR LF in the subject", with([](MailTexts& m) { m.subject = "a\r\nBcc: x@example.cz"; })},
      {"LF in the recipient", with([](MailTexts& m) { m.recipient = "a@b.cz\nRCPT TO:<c@d>"; })},
      {"a blank in the server", with([](MailTexts& m) { m.server = "127.0.0.1 x"; })},
      {"a second recipient behind '>' and ','",
       with([](MailTexts& m) { m.recipient = "b@example.cz>,<evil@example.cz"; })},
      {"a blank in the sender", with([](MailTexts& m) { m.sender = "a@example.cz x"; })},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ScriptedSmtpServer server(AcceptingScript());
    EXPECT_EQ(RunSmtpDialogue(row.mail, server.port(), kShort), kMsgMailParameterMissing);
    server.Finish();
    EXPECT_EQ(server.Connections(), 0);
  }
}

}  // namespace
}  // namespace vardec::mail
