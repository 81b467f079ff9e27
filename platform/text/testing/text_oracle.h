// Independent oracles for the code-page tests: glibc iconv in this process and Python's codecs in
// a child process. Neither shares code or tables with the converters under test.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text_oracle {

// IconvToUtf16: `bytes` decoded from the iconv charset `charset`; nullopt when iconv refuses them.
std::optional<std::u16string> IconvToUtf16(const char* charset, std::string_view bytes);

// IconvFromUtf16: `text` encoded into `charset`; nullopt when iconv cannot represent it.
std::optional<std::string> IconvFromUtf16(const char* charset, std::u16string_view text);

// PythonDecode: bytes.decode(codec, errors) in python3; nullopt when Python raises.
std::optional<std::u16string> PythonDecode(const char* codec, std::string_view bytes,
                                           const char* errors = "strict");

// PythonEncode: the text (UTF-16 units, lone surrogates allowed) encoded with `codec`; with
// `lone_surrogates_to_fffd` each lone surrogate is first replaced by U+FFFD. nullopt on error.
std::optional<std::string> PythonEncode(const char* codec, std::u16string_view text,
                                        bool lone_surrogates_to_fffd = false);

// Hex: lower-case hex of bytes or of UTF-16 units (4 digits each), for readable failures.
std::string Hex(std::string_view bytes);
std::string Hex(std::u16string_view units);

}  // namespace text_oracle
