// SetMachineAnchors: a test helper that writes the machine hive's trust-anchor values, so a test
// decides which machine anchors "ROOT" shows instead of the machine's real bundle. Inline, so it
// runs on whichever copy of the platform the test program links.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/crypt/machine_anchors.h"
#include "platform/registry/registry.h"
#include "tests/support/read_file.h"

namespace crypt_testing {

// SetMachineAnchors: "ROOT" shows the certificates of `bundle` (a PEM file) as the machine's;
// an empty path switches the machine's anchors off. Replaces the whole machine hive of the
// current NODRIM_HOME.
inline void SetMachineAnchors(const std::filesystem::path& bundle) {
  std::string hive = std::string("[") + platform::crypt::kMachineRootKey + "]\n";
  if (bundle.empty()) {
    hive += std::string("\"") + platform::crypt::kMachineAnchorsValue + "\"=dword:00000000\n";
  } else {
    hive +=
        std::string("\"") + platform::crypt::kAnchorFileValue + "\"=\"" + bundle.string() + "\"\n";
  }
  ASSERT_TRUE(testing_support::WriteFileBytes(platform::registry::MachineHivePath(), hive));
}

}  // namespace crypt_testing
