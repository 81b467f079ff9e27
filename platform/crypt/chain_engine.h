// The chain engine: builds a certificate's chain at a reference time to a trust anchor from the
// "ROOT" store, with intermediates from "CA", "MY" and an additional store, and reports the
// trust status bits of the whole chain and, when revocation was checked, the base and delta CRLs
// of every element.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/crypt/cert_context.h"
#include "platform/crypt/cert_store.h"
#include "platform/win_types.h"

namespace platform::crypt {

// Error status bits of a chain.
inline constexpr DWORD CERT_TRUST_NO_ERROR = 0x00000000;
inline constexpr DWORD CERT_TRUST_IS_NOT_TIME_VALID = 0x00000001;
inline constexpr DWORD CERT_TRUST_IS_NOT_TIME_NESTED = 0x00000002;
inline constexpr DWORD CERT_TRUST_IS_REVOKED = 0x00000004;
inline constexpr DWORD CERT_TRUST_IS_NOT_SIGNATURE_VALID = 0x00000008;
inline constexpr DWORD CERT_TRUST_IS_NOT_VALID_FOR_USAGE = 0x00000010;
inline constexpr DWORD CERT_TRUST_IS_UNTRUSTED_ROOT = 0x00000020;
inline constexpr DWORD CERT_TRUST_REVOCATION_STATUS_UNKNOWN = 0x00000040;
inline constexpr DWORD CERT_TRUST_IS_CYCLIC = 0x00000080;
inline constexpr DWORD CERT_TRUST_INVALID_EXTENSION = 0x00000100;
inline constexpr DWORD CERT_TRUST_INVALID_POLICY_CONSTRAINTS = 0x00000200;
inline constexpr DWORD CERT_TRUST_INVALID_BASIC_CONSTRAINTS = 0x00000400;
inline constexpr DWORD CERT_TRUST_INVALID_NAME_CONSTRAINTS = 0x00000800;
inline constexpr DWORD CERT_TRUST_IS_PARTIAL_CHAIN = 0x00010000;
inline constexpr DWORD CERT_TRUST_CTL_IS_NOT_TIME_VALID = 0x00020000;
inline constexpr DWORD CERT_TRUST_CTL_IS_NOT_SIGNATURE_VALID = 0x00040000;
inline constexpr DWORD CERT_TRUST_CTL_IS_NOT_VALID_FOR_USAGE = 0x00080000;
inline constexpr DWORD CERT_TRUST_IS_OFFLINE_REVOCATION = 0x01000000;

// Information status bits of a chain.
inline constexpr DWORD CERT_TRUST_HAS_EXACT_MATCH_ISSUER = 0x00000001;
inline constexpr DWORD CERT_TRUST_HAS_KEY_MATCH_ISSUER = 0x00000002;
inline constexpr DWORD CERT_TRUST_HAS_NAME_MATCH_ISSUER = 0x00000004;
inline constexpr DWORD CERT_TRUST_IS_SELF_SIGNED = 0x00000008;
inline constexpr DWORD CERT_TRUST_HAS_PREFERRED_ISSUER = 0x00000100;
inline constexpr DWORD CERT_TRUST_HAS_ISSUANCE_CHAIN_POLICY = 0x00000200;
inline constexpr DWORD CERT_TRUST_HAS_VALID_NAME_CONSTRAINTS = 0x00000400;
inline constexpr DWORD CERT_TRUST_IS_COMPLEX_CHAIN = 0x00010000;

// Chain building flag: check the revocation of every certificate but the root.
inline constexpr DWORD CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT = 0x40000000;

struct ChainParams {
  std::int64_t time = 0;         // reference time, seconds since 1970 UTC
  CertStoreRef additional;       // searched for intermediates and CRLs (may be null)
  DWORD flags = 0;               // 0 or CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT
};

// The CRLs that settled one element's revocation status: the base CRL and a delta CRL issued on
// top of it, each null when none could be had (always both for an unchecked root).
struct ChainElementCrls {
  CrlContextRef base;
  CrlContextRef delta;
};

struct CertChain {
  std::vector<CertContextRef> certs;  // end certificate first, as far as it was built
  DWORD error_status = CERT_TRUST_NO_ERROR;
  DWORD info_status = 0;
  // Revocation information: present when revocation was checked; then element_crls has one
  // entry per certificate, and end_base_crl is the end certificate's base CRL.
  bool has_revocation_info = false;
  CrlContextRef end_base_crl;
  std::vector<ChainElementCrls> element_crls;
};

// GetCertificateChain: builds the chain of `cert` by `params`. The trust anchors are the
// "ROOT" store's certificates alone; intermediates come from "CA", "MY" and
// `params.additional`. CRLs for the revocation check come from `params.additional`, "CA" and
// "ROOT", and count only when signed by the issuer in the built chain; a delta CRL counts only on
// top of the base CRL it names, and either may revoke. False (with the last
// error set) only when no chain could be attempted (no certificate, a store that cannot be
// opened, no memory); a chain with errors is a success with its bits set.
bool GetCertificateChain(const CertContextRef& cert, const ChainParams& params, CertChain* out);

// ForgetKeptTrustStore: drops the verifier store kept for the next chain and its references to
// the anchors; for a library context about to be freed, which they may have been parsed in
// (StopUsingLibraryContext calls it).
void ForgetKeptTrustStore();

}  // namespace platform::crypt
