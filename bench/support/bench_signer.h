// A signing identity for the benchmarks: a new RSA-2048 key and a self-signed signing
// certificate linked to it in the current user's "MY" store.
#pragma once

#include <filesystem>

namespace bench_support {

// AddSigningCertToMy: makes the key and certificate and adds them to "MY" (the per-user state
// must already point at the scratch folder); writes the key as PEM to `key_pem` and the
// certificate as PEM to `cert_pem`, each unless it is empty; with `time_stamping` the
// certificate carries the critical timeStamping usage a TSA needs. Errors are not reported: the
// benchmark's signing then fails and says so.
void AddSigningCertToMy(const std::filesystem::path& key_pem,
                        const std::filesystem::path& cert_pem = {}, bool time_stamping = false);

}  // namespace bench_support
