// The module's mail: one plain-text mail through an SMTP server, its texts converted to ANSI
// and held to their length limit, then handed to the SMTP dialogue.
#pragma once

#include <optional>
#include <string_view>

#include "platform/win_types.h"

class CCryptoContext;

namespace vardec::mail {

// SendMail: one plain-text mail to `recipient` through the SMTP server `server` on the low 16
// bits of `port`. Frees the last message and clears lastError first; 6010 when a text is
// missing (null); each text converted to ANSI in turn, 6011 when one needs more than 492
// bytes with its zero (1 failed conversion, 2 memory); the body's ANSI bytes with their zero
// become lastMessage. Then SmtpSend's number, recorded with info 0 when it is not 0.
LONG SendMail(CCryptoContext& engine, std::optional<std::u16string_view> server, UINT port,
              std::optional<std::u16string_view> sender,
              std::optional<std::u16string_view> recipient,
              std::optional<std::u16string_view> reply_to,
              std::optional<std::u16string_view> subject, std::optional<std::u16string_view> body);
// SmtpSend: the SMTP dialogue for ANSI texts (the body without its zero): 0, or 6010 (a
// server text with a control character or blank, a line break in a single-line value; no
// connection made), 6002, 6003, 6004-6009 by the step that did not go on. The engine's error
// record is left to the caller.
LONG SmtpSend(std::string_view server, UINT port, std::string_view sender,
              std::string_view recipient, std::string_view reply_to, std::string_view subject,
              std::string_view body);

}  // namespace vardec::mail
