// Helpers of the registry tests.
#include "platform/registry/registry_test_util.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace registry_test {

// The whole input is converted in a single iconv call into a buffer of four bytes per input byte
// plus eight.
std::string Iconv(const char* charset, std::string_view utf8) {
  iconv_t cd = ::iconv_open(charset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv_open " << charset;
    return {};
  }
  std::vector<char> in(utf8.begin(), utf8.end());
  std::vector<char> out(utf8.size() * 4 + 8);
  char* in_p = in.data();
  size_t in_left = in.size();
  char* out_p = out.data();
  size_t out_left = out.size();
  // On a refused character the test is failed, but the bytes converted so far are still returned,
  // measured by how much of the buffer was used.
  const size_t rc = ::iconv(cd, &in_p, &in_left, &out_p, &out_left);
  ::iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) ADD_FAILURE() << "iconv to " << charset << ": " << utf8;
  return std::string(out.data(), out.size() - out_left);
}

std::u16string Wide(std::string_view utf8) {
  const std::string bytes = Iconv("UTF-16LE", utf8);
  // The bytes are copied into 16-bit units. An odd trailing byte is dropped by the division.
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  return units;
}

std::string ReadFile(const std::filesystem::path& path) {
  // Read in binary mode, so CRLF line ends come back unchanged. A file that cannot be opened gives
  // an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::filesystem::path& path, std::string_view contents) {
  // Missing parent folders are created, and an existing file is truncated. Failures are not
  // reported.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string Shell(const std::string& command) {
  std::string out;
  // The command runs through the shell. If popen fails, the result is empty. Trailing newlines are
  // stripped from the output.
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace registry_test
