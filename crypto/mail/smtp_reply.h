// SmtpReplyReader: gathers the bytes a server sends into whole SMTP replies (RFC 5321 4.2.1:
// "ddd-text" lines continue a reply, a "ddd text" or bare "ddd" line ends it), however the
// replies are split across receives; and the rule that accepts a reply.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vardec::mail {

// ReplyNumber: the decimal number at the start of a reply line, leading blanks skipped; 0 when
// the line starts with no digit. Values beyond nine digits saturate (never accepted).
int ReplyNumber(std::string_view line);

// IsAcceptedReply: true for the positive completion and intermediate codes, 200 to 399; every
// transient or permanent refusal (4xx, 5xx) and anything that is no code is refused.
bool IsAcceptedReply(int number);

class SmtpReplyReader {
 public:
  // kMaxReplyBytes: a reply (all its lines) longer than this is taken as a broken server.
  static constexpr std::size_t kMaxReplyBytes = 64 * 1024;

  // Feed: appends received bytes.
  void Feed(std::string_view bytes) { pending_.append(bytes); }
  // TakeReply: the number of the first complete reply held (from its last line), removing that
  // reply; nullopt while none is complete. Bytes after it stay for the next reply.
  std::optional<int> TakeReply();
  // Overflowed: true when the bytes held exceed kMaxReplyBytes without a complete reply.
  bool Overflowed() const { return pending_.size() > kMaxReplyBytes; }

 private:
  std::string pending_;
};

}  // namespace vardec::mail
