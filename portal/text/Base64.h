// The portal library's own Base64 codec: a standard encoder, and a lenient decoder whose
// treatment of foreign characters and short groups the request and answer rely on.
#pragma once

#include <string>
#include <string_view>

namespace tarvelo {

// Base64Encode: `bytes` in the standard alphabet with "=" padding and no line breaks; empty
// input gives empty text.
std::string Base64Encode(std::string_view bytes);

// Base64EncodeAppend: Base64Encode of `bytes` appended to `out`.
void Base64EncodeAppend(std::string_view bytes, std::string& out);

// Base64DecodeWithAlphabet: decodes `text` in groups of four over a 65-character `alphabet`
// whose last character is the padding. A character not among its first 65, or a position past
// the end, counts as padding and ends its group early; a last group of one character is
// ignored. Never fails.
std::string Base64DecodeWithAlphabet(std::string_view text, std::string_view alphabet);
std::string Base64DecodeWithAlphabet(std::u16string_view text, std::string_view alphabet);

// Base64Decode: Base64DecodeWithAlphabet with the standard alphabet followed by "=". Callers
// remove CR and LF first.
std::string Base64Decode(std::string_view text);
std::string Base64Decode(std::u16string_view text);

}  // namespace tarvelo
