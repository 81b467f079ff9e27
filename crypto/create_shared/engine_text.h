// The module's Base64 text handed out in a C run-time allocation, and whether the engine's last
// message is text.
#pragma once

#include <memory>

#include "crypto/engine/crypto_context.h"
#include "platform/win_types.h"

namespace vardec {

// EncodeBase64: a new text (C run-time allocation) holding the module's Base64 form of `length`
// bytes into *text, its length with the terminating zero into *text_length. 0; 6 when *text is
// already set; 4 when the text would be empty or too long; 2 for memory. On failure *text is
// unchanged (6) or empty and *text_length is 0.
LONG EncodeBase64(const BYTE* data, DWORD length,
                  std::unique_ptr<char, CCryptoContext::FreeBytes>* text, DWORD* text_length);

// IsLastMessageText: whether the engine's lastMessage is text (cached in lastMessageIsText until
// the message is freed).
bool IsLastMessageText(CCryptoContext& engine);

}  // namespace vardec
