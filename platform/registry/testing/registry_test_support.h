// Helpers of the registry tests: oracles for the ANSI and UTF-16 forms of a text (glibc iconv,
// independent of the platform's converters).
#pragma once

#include <string>
#include <string_view>

namespace registry_test {

// Iconv: `utf8` converted by glibc iconv to `charset` ("CP1250", "UTF-16LE"); fails the test
// when iconv refuses.
std::string Iconv(const char* charset, std::string_view utf8);
// Ansi: the CP1250 bytes of `utf8`.
inline std::string Ansi(std::string_view utf8) { return Iconv("CP1250", utf8); }
// Wide: the UTF-16 form of `utf8`.
std::u16string Wide(std::string_view utf8);

}  // namespace registry_test
