// Reading whole SMTP replies out of received bytes, and the reply numbers that let a dialogue
// go on.
#include "crypto/mail/smtp_reply.h"

namespace vardec::mail {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// IsContinuationLine: "ddd-..." (RFC 5321 4.2.1), a line that more lines of the reply follow.
bool IsContinuationLine(std::string_view line) {
  return line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
         line[3] == '-';
}

}  // namespace

int ReplyNumber(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  constexpr int kSaturated = 999999999;
  int number = 0;
  for (; at < line.size() && IsDigit(line[at]); ++at) {
    if (number >= kSaturated / 10) return kSaturated;
    number = number * 10 + (line[at] - '0');
  }
  return number;
}

bool IsAcceptedReply(int number) { return number >= 200 && number <= 399; }

std::optional<int> SmtpReplyReader::TakeReply() {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = pending_.find('\n', start);
    if (end == std::string::npos) return std::nullopt;
    std::string_view line(pending_.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!IsContinuationLine(line)) {
      const int number = ReplyNumber(line);
      pending_.erase(0, end + 1);
      return number;
    }
    start = end + 1;
  }
}

}  // namespace vardec::mail
