// Shared pieces of the fuzz targets: a private per-user state folder for targets that reach the
// registry or the stores, and the check that stops a run when a property fails.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz_support {

// UsePrivateUserState: points the per-user state at a fresh temporary folder, once per
// process, removed when the process ends; returns that folder. The folder is in memory where
// the machine has /dev/shm: the stores write and sync their files for every input.
inline const std::string& UsePrivateUserState() {
  struct Folder {
    std::string path;
    Folder() {
      path = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/nodrim-fuzz-XXXXXX"
                                             : "/tmp/nodrim-fuzz-XXXXXX";
      if (::mkdtemp(path.data()) == nullptr) std::abort();
      ::setenv("NODRIM_HOME", path.c_str(), 1);
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder folder;
  return folder.path;
}

// Require: a property of the code under test; its failure is a finding.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

}  // namespace fuzz_support
