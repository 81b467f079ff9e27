// PrepareTestTsa: the test TSA made where TsaResponderProcess looks for it, and the current
// user's TsaPolicy set to the policy it stamps with.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tsa_testing {

// PrepareTestTsa: makes the test TSA in `folder`/tsa (signing with `signer`, as MakeTestTsa
// takes it) and sets the user's TsaPolicy to its default policy; a failure is the test's.
void PrepareTestTsa(const std::filesystem::path& folder,
                    const std::vector<std::string>& signer = {});

}  // namespace tsa_testing
