// Texts from outside (a certificate's name, a token's label) put into lines that a person or a
// program reads line by line: control characters written visibly, so no text can end a line,
// start one of its own or drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// EscapeControls: `utf8` with its control characters written as escapes: "\n", "\r", "\t",
// other C0 controls and DEL as "\x1b" (two lower-case hex digits), the C1 controls (U+0080 to
// U+009F) as "\u009b", and the backslash itself as "\\", so every escape reads one way back.
// Every other byte, malformed UTF-8 included, stays as it is.
std::string EscapeControls(std::string_view utf8);

}  // namespace platform::text
