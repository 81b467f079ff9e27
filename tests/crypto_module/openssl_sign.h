// Signed messages made by the independent peer: `openssl cms -sign` with the test PKI's
// certificates, for the module's tests to read, add to, attach, detach and stamp.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace crypto_module_testing {

// OpensslSign: `openssl cms -sign -binary` of the file `data` by each of the test PKI's
// `signers` (<name>.cert.pem with <name>.key.pem) into `out`, DER unless `extra` names an
// -outform, with `extra` options (-nodetach, -noattr, -keyid, -nocerts, -stream, -md ...).
// Returns `out`; a failed run fails the calling test.
std::filesystem::path OpensslSign(const std::vector<std::string>& signers,
                                  const std::filesystem::path& data,
                                  const std::filesystem::path& out,
                                  const std::vector<std::string>& extra = {});

}  // namespace crypto_module_testing
