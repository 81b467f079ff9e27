// A signing identity for the benchmarks: a new RSA-2048 key and a self-signed signing
// certificate linked to it in the current user's "MY" store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace bench_support {

// AddSigningCertToMy: makes the key and certificate and adds them to "MY" (the per-user state
// must already point at the scratch folder); writes the key as PEM to `key_pem` and the
// certificate as PEM to `cert_pem`, each unless it is empty; with `time_stamping` the
// certificate carries the critical timeStamping usage a TSA needs. Errors are not reported: the
// benchmark's signing then fails and says so.
void AddSigningCertToMy(const std::filesystem::path& key_pem,
                        const std::filesystem::path& cert_pem = {}, bool time_stamping = false);

// SigningScratch: a scratch folder (also the per-user state) holding a data file to sign, with
// a signing identity in "MY" whose key and certificate are also there as PEM.
struct SigningScratch {
  std::filesystem::path dir;
  std::filesystem::path file;      // dir / "data.bin"
  std::filesystem::path key_pem;   // dir / "key.pem"
  std::filesystem::path cert_pem;  // dir / "cert.pem"
  std::uint64_t size = 0;
};

// MakeSigningScratch: the folder named after `name`, a data file of the size in MiB that
// `size_variable` gives (else `default_mib`) with pseudo-random bytes from `seed`, and the
// identity (AddSigningCertToMy).
SigningScratch MakeSigningScratch(const std::string& name, const char* size_variable,
                                  std::uint64_t default_mib, unsigned seed);

}  // namespace bench_support
