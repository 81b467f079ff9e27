// DescribeTokenProvider: what a token provider's module says about itself without a login (its
// version and the mechanisms of its token), for the diagnostic log's provider dump.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::pkcs11 {

struct TokenMechanism {
  std::string shortName;  // "RSA_PKCS"
  std::string longName;
  unsigned long minBits = 0;
  unsigned long maxBits = 0;
};

struct TokenProviderFacts {
  int versionMajor = 0;  // the module's library version
  int versionMinor = 0;
  // The mechanisms with a name (RSA, digests, the common ciphers) of the first slot with an
  // initialised token.
  std::vector<TokenMechanism> mechanisms;
};

// DescribeTokenProvider: the facts of provider `name` (ANSI); nullopt when its module cannot
// be loaded. Never logs in, so no PIN is asked.
std::optional<TokenProviderFacts> DescribeTokenProvider(std::string_view name);

}  // namespace platform::pkcs11
