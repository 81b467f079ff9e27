// Registry names: case folding for comparison, UTF-8 checks and lengths, and the splitting of
// a key path into its levels with the name limits applied.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace platform::registry {

// Limits, in UTF-16 code units for names as on Windows.
inline constexpr size_t kMaxKeyNameChars = 255;      // one level of a key path
inline constexpr size_t kMaxValueNameChars = 16383;  // a value name
inline constexpr size_t kMaxKeyDepth = 512;          // levels below a hive root
inline constexpr size_t kMaxValueDataBytes = size_t{1} << 20;

// FoldName: the lower-case form of the UTF-8 name `name` for comparison. Folds ASCII and the
// Latin letters of U+00C0..U+017F (every letter of code page 1250); other characters stay.
std::string FoldName(std::string_view name);

// IsValidUtf8: true when `text` is well-formed UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Utf16Length: the number of UTF-16 code units of the well-formed UTF-8 text `text`.
size_t Utf16Length(std::string_view text);

// SplitKeyPath: splits the UTF-8 key path `path` at "\" into `levels` (names as written). One
// trailing "\" is ignored and "" is no level at all. Returns ERROR_SUCCESS, ERROR_BAD_PATHNAME
// for a leading "\" or an empty level, or ERROR_INVALID_PARAMETER for a level longer than
// kMaxKeyNameChars or a path deeper than kMaxKeyDepth.
LONG SplitKeyPath(std::string_view path, std::vector<std::string>* levels);

}  // namespace platform::registry
