// The engine's own Base64 step and its cached text test of the last message.
#include <cstdlib>

#include "crypto/create/base64_codec.h"
#include "crypto/create/binary_data.h"
#include "crypto/engine/crypto_context.h"

LONG CCryptoContext::EncodeBase64(const BYTE* data, DWORD length,
                                  std::unique_ptr<char, FreeBytes>* text, DWORD* text_length) {
  *text_length = 0;
  // An already filled *text is refused with 6 rather than replaced.
  if (*text) return 6;
  DWORD needed = 0;
  // The first pass, with no output buffer, only reports the needed size. The second pass writes
  // into a buffer of exactly that size.
  Base64Encode(data, length, nullptr, &needed);
  if (needed == 0) return 4;
  std::unique_ptr<char, FreeBytes> buffer(static_cast<char*>(std::malloc(needed)));
  if (!buffer) return 2;
  DWORD capacity = needed;
  if (Base64Encode(data, length, buffer.get(), &capacity) == nullptr) return 4;
  *text = std::move(buffer);
  *text_length = needed;
  return 0;
}

bool CCryptoContext::IsLastMessageText() {
  // -1 marks the test as not yet run. The result is stored as 0 or 1, so later calls skip
  // IsBinaryData.
  if (lastMessageIsText == -1) {
    lastMessageIsText = IsBinaryData(lastMessage.get(), lastMessageLength) ? 0 : 1;
  }
  return lastMessageIsText != 0;
}
