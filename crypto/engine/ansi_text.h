// Text handed to the system's ANSI calls: converted to the ANSI code page with the message
// numbers of a failed conversion.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace vardec {

// ToAnsiText: `text` in the ANSI code page into *out, as an ANSI call takes it (a character the
// code page lacks becomes its default character, which is no failure). 0; 1 when the text cannot
// be converted; 2 when memory runs out. An empty text gives an empty *out.
LONG ToAnsiText(std::u16string_view text, std::string* out);

}  // namespace vardec
