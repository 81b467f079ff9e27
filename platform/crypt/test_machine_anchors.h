// SetMachineAnchors: a test helper that writes the machine hive's trust-anchor values, so a test
// decides which machine anchors "ROOT" shows instead of the machine's real bundle. Inline, so it
// runs on whichever copy of the platform the test program links.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/crypt/machine_anchors.h"
#include "platform/registry/registry.h"

namespace crypt_testing {

// SetMachineAnchors: "ROOT" shows the certificates of `bundle` (a PEM file) as the machine's;
// an empty path switches the machine's anchors off. Replaces the whole machine hive of the
// current NODRIM_HOME.
inline void SetMachineAnchors(const std::filesystem::path& bundle) {
  const std::filesystem::path hive = platform::registry::MachineHivePath();
  std::filesystem::create_directories(hive.parent_path());
  std::ofstream out(hive, std::ios::binary | std::ios::trunc);
  out << "[" << platform::crypt::kMachineRootKey << "]\n";
  if (bundle.empty()) {
    out << "\"" << platform::crypt::kMachineAnchorsValue << "\"=dword:00000000\n";
  } else {
    out << "\"" << platform::crypt::kAnchorFileValue << "\"=\"" << bundle.string() << "\"\n";
  }
  ASSERT_TRUE(out.good());
}

}  // namespace crypt_testing
