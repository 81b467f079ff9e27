// Whole-file reading and writing for tests.
#include "tests/support/read_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace testing_support {

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Binary mode and istreambuf_iterator keep every byte as it is, whitespace and line ends
  // included; a stream that failed to open gives an empty range.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::filesystem::path& path, std::string_view contents) {
  std::error_code ec;
  // A failure to make the folders is left in ec and not thrown; the open below then fails, and the
  // result is false.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // close flushes, so a write that fails only at the flush also sets the stream's failure before
  // it is tested.
  out.close();
  return static_cast<bool>(out);
}

bool WriteFileBytes(const std::filesystem::path& path, std::span<const uint8_t> contents) {
  // The bytes are viewed as chars over the same memory, so both overloads write identical files.
  return WriteFileBytes(
      path, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

}  // namespace testing_support
