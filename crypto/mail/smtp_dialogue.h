// RunSmtpDialogue: one plain SMTP dialogue (HELO, MAIL FROM, RCPT TO, DATA, the message, QUIT)
// that delivers one mail to one recipient, with the module's message number of the step that
// did not go on.
#pragma once

#include <cstdint>

#include "crypto/mail/smtp_connection.h"
#include "crypto/mail/smtp_message.h"
#include "platform/win_types.h"

namespace vardec::mail {

// RunSmtpDialogue: sends `mail` through the server it names on `port`. 0 once the end of the
// data was accepted (QUIT's reply is not waited on for the result); otherwise the step's
// number: 6010 for a text AreSendable refuses (nothing sent, no connection made), 6002 no
// socket, 6009 a name that does not resolve within the dialogue's deadline, 6003 no connection
// or no accepted greeting, 6008 HELO, 6004 MAIL FROM, 6005 RCPT TO, 6006 DATA, 6007 the message
// or its end. A step whose command cannot be sent, whose reply does not come whole within its
// time-out and the dialogue's deadline, or whose reply is not 2xx/3xx fails with its number.
// The socket is closed on every path.
LONG RunSmtpDialogue(const MailTexts& mail, std::uint16_t port,
                     const SmtpTimeouts& timeouts = {});

}  // namespace vardec::mail
