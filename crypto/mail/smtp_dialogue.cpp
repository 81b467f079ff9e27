// The SMTP dialogue of the mail sender: one command, one whole reply, the step's number when
// the reply does not let it go on.
#include "crypto/mail/smtp_dialogue.h"

#include <optional>
#include <string>

#include "crypto/engine/messages/message_numbers.h"

namespace vardec::mail {
namespace {

// Step: sends `command` and reads its reply; 0 when the reply is accepted, else `refused`.
LONG Step(SmtpConnection& connection, const std::string& command, LONG refused) {
  if (!connection.Send(command)) return refused;
  const std::optional<int> reply = connection.ReadReply();
  return reply && IsAcceptedReply(*reply) ? 0 : refused;
}

}  // namespace

LONG RunSmtpDialogue(const MailTexts& mail, std::uint16_t port, const SmtpTimeouts& timeouts) {
  if (!AreSendable(mail)) return kMsgMailParameterMissing;
  SmtpConnection connection(timeouts);
  if (!connection.IsOpen()) return kMsgMailSocketError;
  const std::string server(mail.server);
  std::optional<in_addr> address;
  if (!ResolveServer(server, connection.Deadline(), &address)) return kMsgMailServerNotFound;
  if (!address || !connection.Connect(*address, port)) return kMsgMailConnectError;
  const std::optional<int> greeting = connection.ReadReply();
  if (!greeting || !IsAcceptedReply(*greeting)) return kMsgMailConnectError;

  const auto line = [](std::string_view verb, std::string_view value, std::string_view close) {
    return std::string(verb).append(value).append(close).append("\r\n");
  };
  if (LONG e = Step(connection, line("HELO ", mail.server, ""), kMsgMailServerUnreachable))
    return e;
  if (LONG e = Step(connection, line("MAIL FROM:<", mail.sender, ">"), kMsgMailFromRefused))
    return e;
  if (LONG e = Step(connection, line("RCPT TO:<", mail.recipient, ">"), kMsgMailRcptToRefused))
    return e;
  if (LONG e = Step(connection, "DATA\r\n", kMsgMailDataRefused)) return e;
  // The header block and the body go without a reply of their own; the end of the data is
  // answered for the whole message.
  if (!connection.Send(HeaderBlock(mail)) || !connection.Send(WireBody(mail.body)))
    return kMsgMailSendError;
  if (LONG e = Step(connection, "\r\n.\r\n", kMsgMailSendError)) return e;
  if (connection.Send("QUIT\r\n")) connection.ReadReply();
  return 0;
}

}  // namespace vardec::mail
