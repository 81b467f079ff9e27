// Whole-file reading and writing for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// ReadFileBytes / ReadFileText: the whole file; empty when it is missing or unreadable.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
std::string ReadFileText(const std::filesystem::path& path);

// WriteFileBytes: replaces the file's contents (making its folder first), given as text or as
// bytes; false on failure.
bool WriteFileBytes(const std::filesystem::path& path, std::string_view contents);
bool WriteFileBytes(const std::filesystem::path& path, std::span<const uint8_t> contents);

}  // namespace testing_support
