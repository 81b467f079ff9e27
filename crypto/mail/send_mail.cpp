// SendMail and SmtpSend: the module's mail, its text conversions and limits, and the hand-over
// to the SMTP dialogue.
#include "crypto/mail/send_mail.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/engine/ansi_text.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/mail/smtp_dialogue.h"
#include "platform/text/code_page.h"

namespace vardec::mail {

namespace {

// kMailTextBuffer: the bytes each converted text may take, its terminating zero included.
constexpr std::size_t kMailTextBuffer = 492;

// ToMailAnsi: `text` up to its first NUL in the ANSI code page into *out. 0; 6011 when it needs
// more than kMailTextBuffer bytes with its zero; 1 when it cannot be converted; 2 for memory.
LONG ToMailAnsi(std::u16string_view text, std::string* out) {
  if (LONG e = vardec::ToAnsiText(text.substr(0, text.find(u'\0')), out)) return e;
  return out->size() + 1 > kMailTextBuffer ? kMsgMailParameterTooLong : 0;
}

}  // namespace

LONG SendMail(CCryptoContext& engine, std::optional<std::u16string_view> server, UINT port,
              std::optional<std::u16string_view> sender,
              std::optional<std::u16string_view> recipient,
              std::optional<std::u16string_view> reply_to,
              std::optional<std::u16string_view> subject, std::optional<std::u16string_view> body) {
  engine.FreeLastMessage();
  engine.lastError.Clear();
  const auto finish = [&engine](LONG result) {
    if (result != 0) engine.lastError.Set(result, 0);
    return result;
  };
  if (!server || !sender || !recipient || !reply_to || !subject || !body)
    return finish(kMsgMailParameterMissing);

  // Converted in the order of the arguments; the first that fails decides.
  std::string ansi[6];
  const std::u16string_view texts[6] = {*server, *sender, *recipient, *reply_to, *subject, *body};
  for (int i = 0; i < 6; ++i) {
    if (LONG e = ToMailAnsi(texts[i], &ansi[i])) return finish(e);
  }
  const std::string& body_ansi = ansi[5];
  auto* message = static_cast<BYTE*>(std::malloc(body_ansi.size() + 1));
  if (message == nullptr) return finish(kMsgOutOfMemory);
  std::memcpy(message, body_ansi.c_str(), body_ansi.size() + 1);
  engine.lastMessage.reset(message);
  engine.lastMessageLength = static_cast<DWORD>(body_ansi.size() + 1);

  return finish(SmtpSend(ansi[0], port, ansi[1], ansi[2], ansi[3], ansi[4], body_ansi));
}

LONG SmtpSend(std::string_view server, UINT port, std::string_view sender,
              std::string_view recipient, std::string_view reply_to, std::string_view subject,
              std::string_view body) {
  const vardec::mail::MailTexts mail{server, sender, recipient, reply_to, subject, body};
  return vardec::mail::RunSmtpDialogue(mail, static_cast<std::uint16_t>(port & 0xFFFF));
}

}  // namespace vardec::mail
