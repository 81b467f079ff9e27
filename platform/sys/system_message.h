// The platform's message texts for its system error codes (Win32 codes and HRESULTs), as a
// person reads them in a tool's error line instead of a bare number.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace platform {

// SystemMessageText: the English text of the system error `code`; for a code without a text,
// "Unknown error" followed by the code. Never empty.
std::string SystemMessageText(DWORD code);

// SystemErrorLine: the text with the code after it, "Access is denied. (error 5)"; HRESULTs are
// written in hexadecimal, "(error 0x80090010)".
std::string SystemErrorLine(DWORD code);

}  // namespace platform
