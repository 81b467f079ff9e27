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

// ToAnsiFileName: the caller's file name, or list of names, `name` in the ANSI code page into
// *out, as the file system is to see it. A NUL that only NULs follow ends the text (a BSTR may
// count its terminator). 0; 1 when it holds a character the code page lacks (its default
// character "?" is a legal name here and would name another file) or a NUL before more text
// (which would cut a name short and read or write another file); 2 when memory runs out. *out is
// empty on failure. Every name a caller hands the module goes through here.
LONG ToAnsiFileName(std::u16string_view name, std::string* out);

}  // namespace vardec
