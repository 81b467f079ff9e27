// File names between the system's texts (ANSI or UTF-16, "\" or "/" between parts) and the file
// system's paths, whose names are UTF-8 with "/" between parts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// FsPathFromAnsi: the path named by the Windows-1250 text `ansi`, every "\" turned into "/".
std::filesystem::path FsPathFromAnsi(std::string_view ansi);

// AnsiFileNameFromUtf16: the caller's file name `name` as Windows-1250 text, or nullopt when it
// holds a NUL or a character Windows-1250 lacks: the code page's default character "?" is a legal
// name here and would name another file, and a NUL would cut the name short.
std::optional<std::string> AnsiFileNameFromUtf16(std::u16string_view name);

// FsPathFromUtf16: the path named by `name`, every "\" turned into "/"; a lone surrogate becomes
// U+FFFD.
std::filesystem::path FsPathFromUtf16(std::u16string_view name);

// AnsiFromFsPath: `path` as Windows-1250 text with "/" between parts. `ok`, when given, is false
// when the name is not valid UTF-8 or has a character Windows-1250 lacks (written as "?").
std::string AnsiFromFsPath(const std::filesystem::path& path, bool* ok = nullptr);

// Utf16FromFsPath: `path` as UTF-16 with "/" between parts. `ok`, when given, is false when the
// name is not valid UTF-8 (the faulty bytes become U+FFFD).
std::u16string Utf16FromFsPath(const std::filesystem::path& path, bool* ok = nullptr);

}  // namespace platform::text
