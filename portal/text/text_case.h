// Upper-casing of the library's wide strings by the system's Unicode case mapping (one
// character to one character, independent of the process's locale).
#pragma once

#include <string>
#include <string_view>

namespace tarvelo {

// UpperCase: every character of `text` mapped to its upper-case form; characters without one,
// and unpaired surrogates, stay as they are.
std::u16string UpperCase(std::u16string_view text);

}  // namespace tarvelo
