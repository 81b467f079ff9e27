// The chain engine's trust status bits and the message numbers they stand for, in the order
// in which the first set bit decides.
#pragma once

#include "platform/crypt/chain_engine.h"

namespace vardec::validation {

struct StatusNumber {
  DWORD bit;
  LONG number;
};

// Error status bits; a set bit that is not listed gives kChainOtherError.
inline constexpr StatusNumber kChainErrorNumbers[] = {
    {platform::crypt::CERT_TRUST_IS_NOT_TIME_VALID, 1002},
    {platform::crypt::CERT_TRUST_IS_NOT_TIME_NESTED, 1003},
    {platform::crypt::CERT_TRUST_IS_REVOKED, 1004},
    {platform::crypt::CERT_TRUST_IS_NOT_SIGNATURE_VALID, 1005},
    {platform::crypt::CERT_TRUST_IS_NOT_VALID_FOR_USAGE, 1006},
    {platform::crypt::CERT_TRUST_IS_UNTRUSTED_ROOT, 1007},
    {platform::crypt::CERT_TRUST_REVOCATION_STATUS_UNKNOWN, 1008},
    {platform::crypt::CERT_TRUST_IS_CYCLIC, 1009},
    {platform::crypt::CERT_TRUST_IS_PARTIAL_CHAIN, 1010},
    {platform::crypt::CERT_TRUST_CTL_IS_NOT_TIME_VALID, 1011},
    {platform::crypt::CERT_TRUST_CTL_IS_NOT_SIGNATURE_VALID, 1012},
    {platform::crypt::CERT_TRUST_CTL_IS_NOT_VALID_FOR_USAGE, 1013},
};
inline constexpr LONG kChainOtherError = 1001;

// Information status bits; the first set one gives the info.
inline constexpr StatusNumber kChainInfoNumbers[] = {
    {platform::crypt::CERT_TRUST_HAS_EXACT_MATCH_ISSUER, 1501},
    {platform::crypt::CERT_TRUST_HAS_KEY_MATCH_ISSUER, 1502},
    {platform::crypt::CERT_TRUST_HAS_NAME_MATCH_ISSUER, 1503},
    {platform::crypt::CERT_TRUST_IS_SELF_SIGNED, 1504},
    {platform::crypt::CERT_TRUST_IS_COMPLEX_CHAIN, 1505},
    {platform::crypt::CERT_TRUST_HAS_PREFERRED_ISSUER, 1506},
    {platform::crypt::CERT_TRUST_HAS_ISSUANCE_CHAIN_POLICY, 1507},
    {platform::crypt::CERT_TRUST_HAS_VALID_NAME_CONSTRAINTS, 1508},
};

// ChainErrorNumber: 0 for no error bit, else the number of the first set bit.
inline LONG ChainErrorNumber(DWORD status) {
  if (status == 0) return 0;
  for (const StatusNumber& row : kChainErrorNumbers) {
    if (status & row.bit) return row.number;
  }
  return kChainOtherError;
}

// ChainInfoNumber: the info of the first set information bit, 0 for none.
inline LONG ChainInfoNumber(DWORD status) {
  for (const StatusNumber& row : kChainInfoNumbers) {
    if (status & row.bit) return row.number;
  }
  return 0;
}

}  // namespace vardec::validation
