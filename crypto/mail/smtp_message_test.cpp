// The mail's texts as they go on the wire: line ends and transparency of the body, the header
// block, and the values refused before a connection is made.
#include "crypto/mail/smtp_message.h"

#include <gtest/gtest.h>

#include <string>

namespace vardec::mail {
namespace {

// Each row pairs a body with its expected wire form, and SCOPED_TRACE names the row that fails.
// The bytes above 0x7F are Windows-1250 letters and must pass through unchanged.
TEST(WireBody, LineEndsBecomeCrLfAndLeadingPeriodsAreDoubled) {
  struct Row {
    const char* why;
    std::string body;
    std::string wire;
  };
  // "LF CR" gives two line ends and "CR LF" gives one, because WireBody only pairs a CR with the
  // LF right after it.
  const Row rows[] = {
      {"empty body", "", ""},
      {"plain text untouched", "Dobr\xFD den. a.b", "Dobr\xFD den. a.b"},
      {"a lone LF", "a\nb", "a\r\nb"},
      {"a lone CR", "a\rb", "a\r\nb"},
      {"CR LF kept, not doubled", "a\r\nb", "a\r\nb"},
      {"LF CR is two line ends", "a\n\rb", "a\r\n\r\nb"},
      {"CR CR LF is two line ends", "a\r\r\nb", "a\r\n\r\nb"},
      {"trailing line end", "a\n", "a\r\n"},
      {"period at the start", ".a", "..a"},
      {"a line that is only a period (LF)", "a\n.\nb", "a\r\n..\r\nb"},
      {"a line that is only a period (CR LF)", "a\r\n.\r\nb", "a\r\n..\r\nb"},
      {"a period after a lone CR starts a line too", "a\r.\rb", "a\r\n..\r\nb"},
      {"two periods at a line start become three", "x\n..", "x\r\n..."},
      {"periods inside a line untouched", "a.\n b.", "a.\r\n b."},
      {"a body that is only a period", ".", ".."},
      {"bytes above 0x7F untouched", "\x8A\xE8\n.\x9E", "\x8A\xE8\r\n..\x9E"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(WireBody(row.body), row.wire);
  }
}

// The CR LF on both sides stands for the end of the header block before the body and the line end
// sent after it. For "\r.\r" the result is "\r\n\r\n..\r\n\r\n", which holds no line that is a
// lone period.
TEST(WireBody, NoLineOfTheResultEndsTheData) {
  // Whatever the body, "CR LF . CR LF" never appears once the header block's CR LF precedes it.
  for (const std::string body : {".", ".\n", "\n.", "\r\n.\r\n", "a\n.\r\n.\n.", "\r.\r"}) {
    SCOPED_TRACE(body);
    const std::string wire = "\r\n" + WireBody(body) + "\r\n";
    EXPECT_EQ(wire.find("\r\n.\r\n"), std::string::npos);
  }
}

// The seven lines come in a fixed order, and the body value is never read by HeaderBlock.
TEST(HeaderBlock, TheSevenLinesAndTheEmptyLine) {
  const MailTexts mail{"smtp.example", "a@example.cz", "b@example.sk", "c@example.cz",
                       "P\xF8\xEDloha", "ignored"};
  EXPECT_EQ(HeaderBlock(mail),
            "From: a@example.cz\r\n"
            "To: b@example.sk\r\n"
            "Reply-To: c@example.cz\r\n"
            "Subject: P\xF8\xEDloha\r\n"
            "Mime-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=windows-1250\r\n"
            "Content-Transfer-Encoding: 8bit\r\n"
            "\r\n");
  // An empty subject is sent as the bare field name; long values are kept whole.
  const std::string long_value(2000, 'x');
  // The sender is 2000 bytes long and both the reply-to and the subject are empty. HeaderBlock
  // applies no length limit and no check of its own.
  const MailTexts empty{"s", long_value, "b", "", "", ""};
  const std::string block = HeaderBlock(empty);
  EXPECT_NE(block.find("\r\nSubject: \r\nMime-Version: 1.0\r\n"), std::string::npos);
  EXPECT_NE(block.find("\r\nReply-To: \r\n"), std::string::npos);
  // rfind with position 0 only matches at the start, so this checks that the block opens with the
  // whole From line.
  EXPECT_EQ(block.rfind("From: " + long_value + "\r\n", 0), 0u);
}

// Each row changes one field of a mail that passes and names whether the result is still sendable.
TEST(AreSendable, LineBreaksInSingleLineValuesAndUnusableServers) {
  struct Row {
    const char* why;
    MailTexts mail;
    bool sendable;
  };
  // The body holds "\r\n.\r\n" and still passes, because AreSendable never looks at the body.
  const MailTexts good{"mail.example.cz", "a@b.cz", "c@d.cz", "e@f.cz", "S", "body\r\n.\r\n"};
  // This copies the good mail and applies the given lambda to the copy, so each row differs from
  // it in one field.
  const auto with = [&good](auto change) {
    MailTexts mail = good;
    change(mail);
    return mail;
  };
  // The reply-to is only checked for line breaks, so a display name or a list passes there. The
  // same texts are refused in the sender or recipient, which go between envelope brackets.
  const Row rows[] = {
      {"all single-line, the body may hold line ends", good, true},
      {"empty values are given values", {"", "", "", "", "", ""}, true},
      {"CP1250 letters in the subject", with([](MailTexts& m) { m.subject = "\x8A\x9E\xE8"; }),
       true},
      {"CR LF in the subject", with([](MailTexts& m) { m.subject = "a\r\nBcc: x@y.cz"; }), false},
      {"LF in the sender", with([](MailTexts& m) { m.sender = "a@b.cz\n"; }), false},
      {"CR in the recipient", with([](MailTexts& m) { m.recipient = "c@d.cz\rRCPT"; }), false},
      {"LF in the reply-to", with([](MailTexts& m) { m.reply_to = "\ne@f.cz"; }), false},
      {"'>' and ',' in the recipient: a second recipient",
       with([](MailTexts& m) { m.recipient = "b@x.cz>,<evil@y.cz"; }), false},
      {"'<' in the recipient", with([](MailTexts& m) { m.recipient = "<c@d.cz"; }), false},
      {"',' in the recipient", with([](MailTexts& m) { m.recipient = "c@d.cz,e@f.cz"; }), false},
      {"a blank in the recipient", with([](MailTexts& m) { m.recipient = "c@d.cz x"; }), false},
      {"a tab in the sender", with([](MailTexts& m) { m.sender = "a@b.cz\t"; }), false},
      {"'>' in the sender: the path closed early",
       with([](MailTexts& m) { m.sender = "a@b.cz> SIZE=1"; }), false},
      {"'<' and a blank in the sender (a display name)",
       with([](MailTexts& m) { m.sender = "Jan <a@b.cz>"; }), false},
      {"a list and a display name are the reply-to's own",
       with([](MailTexts& m) { m.reply_to = "Jan <e@f.cz>, g@h.cz"; }), true},
      {"a blank in the server", with([](MailTexts& m) { m.server = "mail example"; }), false},
      {"a tab in the server", with([](MailTexts& m) { m.server = "mail\t"; }), false},
      {"CR LF in the server", with([](MailTexts& m) { m.server = "m\r\nMAIL FROM:<x>"; }), false},
      {"DEL in the server", with([](MailTexts& m) { m.server = "m\x7F"; }), false},
      {"another control in the server", with([](MailTexts& m) { m.server = "\x1Bm"; }), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(AreSendable(row.mail), row.sendable);
  }
}

}  // namespace
}  // namespace vardec::mail
