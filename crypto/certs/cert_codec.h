// The module's Base64 text as the certificate members use it: the one place where they encode
// DER to text and decode Base64 or PEM text, kept apart so it follows the module's codec.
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

// DecodeCertBase64: the bytes of Base64 text, or of the first armour block of PEM text
// ("-----" label "-----" ... up to the next "-"); characters outside the alphabet are skipped,
// decoding ends after a padded group and an incomplete last group is dropped. 0; 3 when nothing
// decodes (or the armour line is malformed); 5 for a group with "=" in its first or second
// place; 2 for memory.
LONG DecodeCertBase64(std::string_view text, std::vector<BYTE>* der);

}  // namespace vardec::certs
