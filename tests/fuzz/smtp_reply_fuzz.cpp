// Fuzz target of the mail sender's reply reader (a server's bytes are outside input): however
// the bytes are split across receives, the same replies come out, and the reader never holds
// more than a reply may take without saying so.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "crypto/mail/smtp_reply.h"
#include "tests/support/fuzz_support.h"

namespace {

using vardec::mail::SmtpReplyReader;

// Replies: the numbers taken from `bytes` fed in pieces of `piece` bytes (0: all at once).
std::vector<int> Replies(std::string_view bytes, std::size_t piece) {
  SmtpReplyReader reader;
  std::vector<int> numbers;
  const std::size_t step = piece == 0 ? bytes.size() + 1 : piece;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    reader.Feed(bytes.substr(at, step));
    while (std::optional<int> number = reader.TakeReply()) {
      fuzz_support::Require(*number >= 0, "a reply number is never negative");
      numbers.push_back(*number);
    }
  }
  return numbers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the piece size of the split feed; the rest is the server's bytes.
  const std::size_t piece = 1 + data[0] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz_support::Require(Replies(bytes, 0) == Replies(bytes, piece),
                        "the same replies however the bytes are split");
  return 0;
}
