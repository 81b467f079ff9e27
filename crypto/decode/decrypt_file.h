// Decryption of an enveloped message straight from its file, read in bounded pieces instead of
// whole.
#pragma once

#include <cstdint>
#include <optional>

#include "crypto/engine/crypto_context.h"

namespace vardec {

// DecryptEnvelopedFile: the enveloped message in the open file `fd` of `size` bytes decrypted
// as decode::DecryptLastMessage decrypts a message in memory (the same numbers and
// platform codes, the content in lastMessage, the recipient matched before any key is opened),
// with the file read a piece at a time. nullopt, with only lastMessage freed and "MY" opened,
// when the file is not a message this reader follows: the caller then reads it whole.
std::optional<LONG> DecryptEnvelopedFile(CCryptoContext& engine, int fd, std::uint64_t size);

}  // namespace vardec
