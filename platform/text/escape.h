// Texts from outside (a certificate's name, a token's label, a command line) put into lines that a person or a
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

// EscapeControlBytes: `text` with every C0 control byte (0x00 to 0x1F, TAB, CR and LF included)
// and DEL (0x7F) written as "\x" and two upper-case hex digits; every other byte, "\" included,
// is kept. For single-byte text such as Windows-1250, whose 0x80-0x9F are letters, where a
// line's backslashes must read as they are. Not enough for UTF-8: its C1 controls (C2 80 to
// C2 9F) pass; EscapeUtf8ControlBytes or EscapeControls catch those. Throws std::bad_alloc only.
std::string EscapeControlBytes(std::string_view text);

// EscapeUtf8ControlBytes: `utf8` as EscapeControlBytes writes it, and its C1 controls (U+0080
// to U+009F) as "\u0080" to "\u009F" (upper-case hex), backslashes kept as they are. Malformed
// UTF-8 stays as it is. Throws std::bad_alloc only.
std::string EscapeUtf8ControlBytes(std::string_view utf8);

}  // namespace platform::text
