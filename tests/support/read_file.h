// Whole-file reading and writing for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// ReadFileBytes / ReadFileText: the whole file; empty when it is missing or unreadable.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
std::string ReadFileText(const std::filesystem::path& path);

// WriteFileBytes: replaces the file's contents (making its folder first); false on failure.
bool WriteFileBytes(const std::filesystem::path& path, std::string_view contents);

}  // namespace testing_support
