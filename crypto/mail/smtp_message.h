// The texts of one mail as the sender puts them on the wire: the checks of the values that go
// into single lines, the header block and the body with its line ends and transparency.
#pragma once

#include <string>
#include <string_view>

namespace vardec::mail {

// The values of one mail, ANSI (Windows-1250) texts; the body without a terminating zero.
struct MailTexts {
  std::string_view server;
  std::string_view sender;
  std::string_view recipient;
  std::string_view reply_to;
  std::string_view subject;
  std::string_view body;
};

// HasLineBreak: true when `value` holds a CR or LF (it would end its line early and let the
// rest pass as further headers or commands).
bool HasLineBreak(std::string_view value);

// IsUsableServerText: false when the server text holds a control character or a blank; it goes
// into the HELO command and names the host.
bool IsUsableServerText(std::string_view server);

// IsUsableEnvelopeAddress: false when the address holds a line break, "<", ">", "," or a blank;
// it goes between the brackets of MAIL FROM or RCPT TO, where any of them could close the path
// early or name further recipients.
bool IsUsableEnvelopeAddress(std::string_view address);

// AreSendable: the single-line checks of a mail: the server text usable, the sender and the
// recipient usable envelope addresses, no line break in the reply-to address or the subject.
bool AreSendable(const MailTexts& mail);

// HeaderBlock: the header lines From, To, Reply-To, Subject, Mime-Version, Content-Type and
// Content-Transfer-Encoding, each ended by CR LF, and the empty line after them.
std::string HeaderBlock(const MailTexts& mail);

// WireBody: `body` with every line end (CR LF, a lone CR, a lone LF) made CR LF, then with a
// period at its start or after a line feed doubled (RFC 5321 4.5.2), so that no line of it is
// taken for the end of the data.
std::string WireBody(std::string_view body);

}  // namespace vardec::mail
