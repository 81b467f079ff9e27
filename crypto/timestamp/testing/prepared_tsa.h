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

// TestPkiTsaSigner: the test PKI's TSA certificate, key and chain, for PrepareTestTsa's `signer`
// where the stamps must verify up to the test PKI's root.
std::vector<std::string> TestPkiTsaSigner();

}  // namespace tsa_testing
