// Text from outside (a command line, a certificate's name) written into line-oriented output,
// with the control characters that could end a line or drive a terminal made visible.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// EscapeControlCharacters: `text` with every C0 control character (bytes 0x00 to 0x1F, TAB, CR
// and LF included) and DEL (0x7F) written as "\x" and two upper-case hex digits; every other
// byte, "\" included, is kept. Works on any ASCII-compatible text (UTF-8, Windows-1250), whose
// other bytes are never these. Returns a new string; throws std::bad_alloc only.
std::string EscapeControlCharacters(std::string_view text);

}  // namespace platform::text
