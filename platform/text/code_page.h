// Code-page conversion as Windows does it: MultiByteToWideChar / WideCharToMultiByte for the
// code pages the system uses, with Windows' flags, default-character and used-default rules and
// last-error codes. The system's ANSI code page is Windows-1250 and its OEM code page 852.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

inline constexpr UINT CP_ACP = 0;       // the ANSI code page (1250)
inline constexpr UINT CP_OEMCP = 1;     // the OEM code page (852)
inline constexpr UINT CP_MACCP = 2;     // the Macintosh code page (10029, Central European)
inline constexpr UINT CP_UTF7 = 65000;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_DISCARDNS = 0x00000010;
inline constexpr DWORD WC_SEPCHARS = 0x00000020;
inline constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
inline constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// GetACP / GetOEMCP: the system's ANSI (1250) and OEM (852) code pages.
UINT GetACP();
UINT GetOEMCP();

// MultiByteToWideChar: converts `cbMultiByte` bytes (-1: up to and including the terminating
// NUL) in `CodePage` to UTF-16. With `cchWideChar` 0 returns the length needed; otherwise the
// number of characters written. Returns 0 and sets the last error on failure
// (ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS, ERROR_INSUFFICIENT_BUFFER,
// ERROR_NO_UNICODE_TRANSLATION).
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, const char* lpMultiByteStr, int cbMultiByte,
                        WCHAR* lpWideCharStr, int cchWideChar);

// WideCharToMultiByte: the reverse. Characters the code page lacks become `lpDefaultChar`
// (NULL: the page's default, "?") and set *lpUsedDefaultChar; both must be NULL for UTF-7 and
// UTF-8. With `cbMultiByte` 0 returns the size needed.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, const WCHAR* lpWideCharStr, int cchWideChar,
                        char* lpMultiByteStr, int cbMultiByte, const char* lpDefaultChar,
                        BOOL* lpUsedDefaultChar);

namespace platform::text {

// Convenience forms on standard strings (no terminator counted). `ok`, when given, is false
// when a character had to be replaced or the input was not valid in the code page.
std::u16string ToUtf16(std::string_view bytes, UINT code_page, bool* ok = nullptr);
std::string FromUtf16(std::u16string_view text, UINT code_page, bool* ok = nullptr);

// UTF-8 <-> UTF-16 and ANSI (1250) <-> UTF-8, the conversions the layer uses at its edges.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view text);
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8, bool* ok = nullptr);

}  // namespace platform::text
