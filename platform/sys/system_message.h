// The platform's texts of its system error codes (the Win32 and HRESULT-style codes of
// platform/win_error.h), in the system's three languages, as FormatMessage gives them from the
// system: one line, no inserts. The crypto module's error texts and the admin tools use them.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace platform {

// Language identifiers of the system's languages (primary language, default sublanguage).
inline constexpr WORD kLangIdCzech = 0x405;
inline constexpr WORD kLangIdSlovak = 0x41B;
inline constexpr WORD kLangIdEnglish = 0x409;

// UserDefaultLangId: the user's language as the locale environment names it (LC_ALL, then
// LC_MESSAGES, then LANG): Czech or Slovak when it is one of them, English otherwise.
WORD UserDefaultLangId();

// SystemMessageText: the platform's text (UTF-8, one line ending in a full stop) of system error
// `code` in language `lang_id` (one of the three above; 0 means UserDefaultLangId()). Null when
// the platform has no text for the code, or none in that language.
const char* SystemMessageText(DWORD code, WORD lang_id);

// SystemErrorLine: the English text of `code` with the code after it, as the admin tools print a
// failure: "Access is denied. (error 5)"; HRESULT-style codes in hexadecimal, "(error 0x80090010)";
// a code without a text is "Unknown error" with its number.
std::string SystemErrorLine(DWORD code);

}  // namespace platform
