// The module's Base64 text handed out in a C run-time allocation, and the cached text test of
// the last message.
#include "crypto/create_shared/engine_text.h"

#include <cstdlib>

#include "crypto/create_shared/base64_codec.h"
#include "crypto/create_shared/binary_data.h"
#include "crypto/engine/messages/message_numbers.h"

namespace vardec {

LONG EncodeBase64(const BYTE* data, DWORD length,
                  std::unique_ptr<char, CCryptoContext::FreeBytes>* text, DWORD* text_length) {
  *text_length = 0;
  // `text` must arrive empty; a held text is never overwritten.
  if (*text) return kMsgInternalError;
  DWORD needed = 0;
  // With a null output this call only measures `needed`.
  Base64Encode(data, length, nullptr, &needed);
  if (needed == 0) return kMsgBase64EncodeError;
  std::unique_ptr<char, CCryptoContext::FreeBytes> buffer(static_cast<char*>(std::malloc(needed)));
  if (!buffer) return kMsgOutOfMemory;
  DWORD capacity = needed;
  // On failure `text` stays empty and `text_length` stays 0.
  if (Base64Encode(data, length, buffer.get(), &capacity) == nullptr) return kMsgBase64EncodeError;
  *text = std::move(buffer);
  *text_length = needed;
  return 0;
}

bool IsLastMessageText(CCryptoContext& engine) {
  // A value of -1 means the last message has not yet been tested; the result of IsBinaryData is
  // cached as 0 or 1, so the scan runs once.
  if (engine.lastMessageIsText == -1) {
    engine.lastMessageIsText =
        IsBinaryData(engine.lastMessage.get(), engine.lastMessageLength) ? 0 : 1;
  }
  return engine.lastMessageIsText != 0;
}

}  // namespace vardec
