// The chain engine's trust status bits and the message numbers they stand for, in the order
// in which the first set bit decides.
#pragma once

#include "crypto/engine/messages/message_numbers.h"
#include "platform/crypt/chain_engine.h"

namespace vardec::validation {

struct StatusNumber {
  DWORD bit;
  LONG number;
};

// Error status bits; a set bit that is not listed gives kChainOtherError.
inline constexpr StatusNumber kChainErrorNumbers[] = {
    {platform::crypt::CERT_TRUST_IS_NOT_TIME_VALID, kMsgCertExpired},
    {platform::crypt::CERT_TRUST_IS_NOT_TIME_NESTED, kMsgChainNotTimeNested},
    {platform::crypt::CERT_TRUST_IS_REVOKED, kMsgCertRevoked},
    {platform::crypt::CERT_TRUST_IS_NOT_SIGNATURE_VALID, kMsgCertSignatureInvalid},
    {platform::crypt::CERT_TRUST_IS_NOT_VALID_FOR_USAGE, kMsgCertWrongUsage},
    {platform::crypt::CERT_TRUST_IS_UNTRUSTED_ROOT, kMsgUntrustedRoot},
    {platform::crypt::CERT_TRUST_REVOCATION_STATUS_UNKNOWN, kMsgRevocationStatusUnknown},
    {platform::crypt::CERT_TRUST_IS_CYCLIC, kMsgChainCyclic},
    {platform::crypt::CERT_TRUST_IS_PARTIAL_CHAIN, kMsgChainPartial},
    {platform::crypt::CERT_TRUST_CTL_IS_NOT_TIME_VALID, kMsgCtlExpired},
    {platform::crypt::CERT_TRUST_CTL_IS_NOT_SIGNATURE_VALID, kMsgCtlSignatureInvalid},
    {platform::crypt::CERT_TRUST_CTL_IS_NOT_VALID_FOR_USAGE, kMsgCtlWrongUsage},
};
inline constexpr LONG kChainOtherError = kMsgChainVerifyFailed;

// Information status bits; the first set one gives the info.
inline constexpr StatusNumber kChainInfoNumbers[] = {
    {platform::crypt::CERT_TRUST_HAS_EXACT_MATCH_ISSUER, kMsgInfoSameAsIssuer},
    {platform::crypt::CERT_TRUST_HAS_KEY_MATCH_ISSUER, kMsgInfoSameKeyAsIssuer},
    {platform::crypt::CERT_TRUST_HAS_NAME_MATCH_ISSUER, kMsgInfoSameNameAsIssuer},
    {platform::crypt::CERT_TRUST_IS_SELF_SIGNED, kMsgInfoSelfSigned},
    {platform::crypt::CERT_TRUST_IS_COMPLEX_CHAIN, kMsgInfoChainTooComplex},
    {platform::crypt::CERT_TRUST_HAS_PREFERRED_ISSUER, kMsgInfoPreferredIssuer},
    {platform::crypt::CERT_TRUST_HAS_ISSUANCE_CHAIN_POLICY, kMsgInfoIssuancePolicy},
    {platform::crypt::CERT_TRUST_HAS_VALID_NAME_CONSTRAINTS, kMsgInfoNameConstraints},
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
