// Shared pieces of the fuzz targets: a private per-user state folder for targets that reach the
// registry or the stores, and the check that stops a run when a property fails.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_support {

// UsePrivateUserState: points the per-user state at a fresh temporary folder, once per
// process; returns that folder.
inline const std::string& UsePrivateUserState() {
  static const std::string folder = [] {
    std::string pattern = "/tmp/nodrim-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ::setenv("NODRIM_HOME", pattern.c_str(), 1);
    return pattern;
  }();
  return folder;
}

// Require: a property of the code under test; its failure is a finding.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

}  // namespace fuzz_support
