// The password-based protection of key files and PKCS#12 files, judged from its algorithm
// identifier before any key is derived: a file names its own work factor, so one that asks for
// more than a generous bound is refused instead of holding the caller for minutes or hours.
#pragma once

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <cstdint>

namespace platform::crypt {

// The most PBKDF2 (or PKCS#5 v1 / PKCS#12) iterations a file may name: some fifteen times our
// own 600,000, a few seconds of work on a current machine.
inline constexpr std::uint64_t kMaxPbeIterations = 10'000'000;
// The most scrypt work (N x r x p) a file may name: about as long as kMaxPbeIterations of PBKDF2.
inline constexpr std::uint64_t kMaxScryptWork = std::uint64_t{1} << 24;

enum class Protection {
  kUsable,       // within the bounds, and its algorithms are at hand
  kTooMuchWork,  // names more iterations (or scrypt work) than the bounds allow
  kUnsupported,  // a scheme, cipher or digest that no provider of the context offers
  kMalformed,    // parameters that cannot be read
};

// CheckPbeWorkFactor: whether the password-based algorithm `alg` (PBES2 with PBKDF2 or scrypt,
// PKCS#5 v1, the PKCS#12 schemes) stays within the bounds above. An algorithm that is no
// password-based scheme is kUsable (there is no work factor to bound).
Protection CheckPbeWorkFactor(const X509_ALGOR* alg);

// CheckPbeProtection: CheckPbeWorkFactor, then whether the cipher and digests the scheme needs
// can be fetched from `ctx`; OpenSSL's legacy provider is loaded into it for the older schemes
// (RC2, DES, MD5 ...) that only it offers (library_context.h). OpenSSL's error queue is left clear.
Protection CheckPbeProtection(const X509_ALGOR* alg, OSSL_LIB_CTX* ctx);

// IterationsWithinBound: whether the iteration count `iter` (absent: 1) is at most
// kMaxPbeIterations.
bool IterationsWithinBound(const ASN1_INTEGER* iter);

}  // namespace platform::crypt
