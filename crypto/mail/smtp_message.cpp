// The single-line checks, the header block and the body of a mail as the SMTP dialogue sends
// them.
#include "crypto/mail/smtp_message.h"

namespace vardec::mail {

bool HasLineBreak(std::string_view value) {
  return value.find_first_of("\r\n") != std::string_view::npos;
}

// Every byte at or below 0x20 (the controls and the space) and DEL 0x7F fails, while bytes above
// 0x7F pass; the cast to unsigned char keeps a byte such as 0xE8 from comparing as negative and
// being refused. An empty server text passes, since the loop never runs.
bool IsUsableServerText(std::string_view server) {
  for (const char c : server) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// An empty address passes, because nothing is there to be found.
bool IsUsableEnvelopeAddress(std::string_view address) {
  return address.find_first_of("\r\n<>, \t") == std::string_view::npos;
}

// The body is not checked, because WireBody rewrites its line ends and periods. The reply-to and
// subject are only kept from breaking their line.
bool AreSendable(const MailTexts& mail) {
  return IsUsableServerText(mail.server) && IsUsableEnvelopeAddress(mail.sender) &&
         IsUsableEnvelopeAddress(mail.recipient) && !HasLineBreak(mail.reply_to) &&
         !HasLineBreak(mail.subject);
}

std::string HeaderBlock(const MailTexts& mail) {
  std::string block;
  // Each line is the name, then the value, then CR LF. The three fixed lines below pass the whole
  // line as the name and an empty value.
  const auto line = [&block](std::string_view name, std::string_view value) {
    block.append(name).append(value).append("\r\n");
  };
  line("From: ", mail.sender);
  line("To: ", mail.recipient);
  line("Reply-To: ", mail.reply_to);
  line("Subject: ", mail.subject);
  line("Mime-Version: 1.0", "");
  line("Content-Type: text/plain; charset=windows-1250", "");
  line("Content-Transfer-Encoding: 8bit", "");
  // The bare CR LF ends the header block, so whatever follows is taken as the body.
  block.append("\r\n");
  return block;
}

std::string WireBody(std::string_view body) {
  std::string out;
  // This leaves room for the CRs and periods the loop may add; the string still grows if more are
  // needed.
  out.reserve(body.size() + body.size() / 16 + 2);
  bool line_start = true;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\r' || c == '\n') {
      // Only a CR directly followed by LF is taken as one line end. For "a\r\r\nb", the first CR
      // becomes CR LF and the pair becomes another, giving "a\r\n\r\nb".
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      out.append("\r\n");
      line_start = true;
      continue;
    }
    // line_start is true at the first byte and after every line end, and it turns false after any
    // other byte. So only the first period of a line is doubled: "x\n.." becomes "x\r\n...".
    if (line_start && c == '.') out.push_back('.');
    out.push_back(c);
    line_start = false;
  }
  return out;
}

}  // namespace vardec::mail
