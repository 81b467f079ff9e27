// Scratch folders of tests.
#include "tests/support/scratch_folder.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>
#include <vector>

namespace testing_support {

std::filesystem::path MakeTempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so it needs a writable, null-terminated buffer rather
  // than the string's own text.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return std::filesystem::path(buf.data());
}

ScratchFolder::ScratchFolder(const std::string& prefix) : path_(MakeTempDir(prefix)) {}

ScratchFolder::~ScratchFolder() {
  // Errors go to ec, so the destructor never throws; anything that cannot be removed stays behind.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace testing_support
