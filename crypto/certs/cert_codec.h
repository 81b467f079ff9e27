// The module's Base64 text as the certificate members use it: the one place where they encode
// DER to text and decode Base64 or PEM text with the module's codec.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace vardec::certs {

// EncodeCertBase64: `der` as Base64 in lines of 72 characters, each line (the last one too)
// ended by CR LF, no armour. 0; 4 when there is nothing to encode.
LONG EncodeCertBase64(std::span<const BYTE> der, std::string* text);

// DecodeCertBase64: the bytes of Base64 text, or of the first armour block of PEM text, as the
// module's data blob decodes them. 0; 3 when nothing decodes (no Base64, a malformed armour
// line, or a group with "=" in its first or second place); 5 when decoding fails; 2 for memory.
LONG DecodeCertBase64(std::string_view text, std::vector<BYTE>* der);

}  // namespace vardec::certs
