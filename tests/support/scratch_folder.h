// Scratch folders of tests: a fresh folder under the system's temporary folder.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// MakeTempDir: a new empty folder "<prefix>XXXXXX" that the caller removes; throws
// std::runtime_error when none can be made.
std::filesystem::path MakeTempDir(const std::string& prefix = "nodrim-test-");

// ScratchFolder: a fresh folder, removed with everything in it when the object dies.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "nodrim-test-");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // operator/: the path of `name` inside the folder, as text (for command lines).
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace testing_support
