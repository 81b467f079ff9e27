// EnvelopeStream: an enveloped message for the engine's receivers handed on (to a file, a
// buffer) while its content is fed in pieces. The message is DER of definite length: its header
// comes first, with lengths computed from the content's length, then the content goes through
// the cipher context that OpenSSL's CMS set up for the message, one bounded piece at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "crypto/create/byte_writer.h"
#include "crypto/engine/crypto_context.h"
#include "platform/crypt/ossl_ptr.h"

namespace vardec {

class EnvelopeStream {
 public:
  EnvelopeStream() = default;
  EnvelopeStream(const EnvelopeStream&) = delete;
  EnvelopeStream& operator=(const EnvelopeStream&) = delete;
  ~EnvelopeStream() = default;

  // Begin: a message of `length` content bytes for every receiver certificate of `engine`, in
  // its content-encryption algorithm, its header handed to `write` (kept until Finish). 0; 40
  // (no receivers, a cipher refused or unknown to the module's context, too long a content),
  // 42 (an algorithm number outside the table), 2 or 20 (the writer refused).
  LONG Begin(CCryptoContext& engine, std::uint64_t length, ByteWriter write);
  // message_length: the whole message's length in bytes, known from the header's first byte
  // on (so a writer can reserve its buffer at the final size).
  std::uint64_t message_length() const { return message_length_; }
  // Feed: the next `size` content bytes, encrypted and written; a failure is kept for Finish.
  void Feed(const BYTE* data, DWORD size);
  // FeedThunk: Feed as the file bundle's reading callback (`self` is the stream).
  static void FeedThunk(void* self, const BYTE* data, DWORD size);
  // Finish: the last block written. 0; 40 when the cipher failed or other than the announced
  // number of bytes was fed; 20 when a write failed.
  LONG Finish();

 private:
  platform::crypt::CmsContentInfoPtr cms_;
  platform::crypt::BioPtr chain_;  // the cipher BIO over a null sink; holds the context
  EVP_CIPHER_CTX* cipher_ = nullptr;
  ByteWriter write_;
  std::uint64_t message_length_ = 0;
  std::uint64_t expected_ = 0;
  std::uint64_t fed_ = 0;
  std::vector<BYTE> out_;
  LONG error_ = 0;
};

// WithContentLength: the DER `der` of a message whose last element, at every depth, is the
// empty primitive content (`80 00` at its very end), with that content given `length` bytes:
// the headers of the content and of every element around it, for the content's bytes to
// follow. Empty when `der` has no such shape.
std::vector<BYTE> WithContentLength(const std::vector<BYTE>& der, std::uint64_t length);

}  // namespace vardec
