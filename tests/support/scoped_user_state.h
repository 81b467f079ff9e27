// ScopedUserState: points all per-user state (NODRIM_HOME) at a fresh temporary folder for the
// life of the object and removes the folder afterwards. Tests that touch the registry, stores or
// logs make one, so tests running side by side never share state.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/scratch_folder.h"

namespace testing_support {

class ScopedUserState {
 public:
  ScopedUserState();
  ~ScopedUserState();
  ScopedUserState(const ScopedUserState&) = delete;
  ScopedUserState& operator=(const ScopedUserState&) = delete;

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::optional<std::string> previous_;
};

// SourceDir / BinaryDir: the project's source and build folders (for fixtures and built modules).
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();

}  // namespace testing_support
