// Base64Stream: the module's Base64 text made piece by piece.
#include "crypto/create/base64_stream.h"

#include <algorithm>
#include <new>

#include "crypto/create_shared/base64_codec.h"
#include "crypto/engine/messages/message_numbers.h"

namespace vardec {

void Base64Stream::Feed(const BYTE* data, DWORD size) {
  while (size > 0 && ok_) {
    // Takes only enough bytes to fill the piece, so every flush except the last one from Finish
    // covers exactly 16384 lines of 54 bytes; once ok_ is false the rest of the input is dropped.
    const DWORD n = std::min<DWORD>(size, kPiece - static_cast<DWORD>(pending_.size()));
    pending_.insert(pending_.end(), data, data + n);
    data += n;
    size -= n;
    if (pending_.size() == kPiece) Flush();
  }
}

void Base64Stream::FeedThunk(void* self, const BYTE* data, DWORD size) {
  static_cast<Base64Stream*>(self)->Feed(data, size);
}

bool Base64Stream::Finish() {
  // Sends the final partial piece, e.g. the 7 bytes left after feeding 54 * 16384 + 7. With
  // nothing fed nothing is written.
  if (!pending_.empty()) Flush();
  return ok_;
}

void Base64Stream::Flush() {
  DWORD needed = 0;
  // The first call only measures; the size includes the terminating zero, which is why needed - 1
  // bytes are written.
  Base64Encode(pending_.data(), static_cast<DWORD>(pending_.size()), nullptr, &needed);
  text_.resize(needed);
  // The && chain skips encoding and writing after an earlier failure, so ok_ never turns back to
  // true.
  ok_ = ok_ && needed > 1 &&
        Base64Encode(pending_.data(), static_cast<DWORD>(pending_.size()), text_.data(),
                     &needed) != nullptr &&
        write_(reinterpret_cast<const BYTE*>(text_.data()), needed - 1);
  pending_.clear();
}

LONG EncodeBase64Into(const BYTE* data, DWORD length, std::vector<BYTE>* out) {
  DWORD needed = 0;
  Base64Encode(data, length, nullptr, &needed);
  // A measured size of 0 is the too-long case.
  if (needed == 0) return kMsgBase64EncodeError;
  try {
    out->resize(needed);
  } catch (const std::bad_alloc&) {
    return kMsgOutOfMemory;
  }
  if (Base64Encode(data, length, reinterpret_cast<char*>(out->data()), &needed) == nullptr) {
    // Nothing partial stays in *out on failure.
    out->clear();
    return kMsgBase64EncodeError;
  }
  return 0;
}

}  // namespace vardec
