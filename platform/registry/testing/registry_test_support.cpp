// Text oracles of the registry tests on glibc iconv.
#include "platform/registry/testing/registry_test_support.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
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
  const size_t rc = ::iconv(cd, &in_p, &in_left, &out_p, &out_left);
  ::iconv_close(cd);
  // On failure the test is failed, but whatever was converted is still returned.
  if (rc == static_cast<size_t>(-1)) ADD_FAILURE() << "iconv to " << charset << ": " << utf8;
  return std::string(out.data(), out.size() - out_left);
}

std::u16string Wide(std::string_view utf8) {
  const std::string bytes = Iconv("UTF-16LE", utf8);
  // The bytes are copied into 16-bit units, and an odd trailing byte is dropped.
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  return units;
}

}  // namespace registry_test
