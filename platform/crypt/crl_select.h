// CRL selection for one certificate: the first complete CRL of a list that covers it, is fresh
// at a reference time and was really signed by the certificate's issuer, the delta CRL issued on
// top of it, and the verdicts they give.
#pragma once

#include <cstdint>
#include <span>

#include "platform/crypt/cert_context.h"

namespace platform::crypt {

enum class CrlVerdict {
  kGood,     // a usable CRL does not list the certificate (or lists it after the time)
  kRevoked,  // a usable CRL lists it with a revocation date not after the time
  kNoCrl,    // no CRL in the list is usable for it
};

struct CrlSelection {
  CrlVerdict verdict = CrlVerdict::kNoCrl;
  CrlContextRef crl;  // the CRL that gave the verdict (null with kNoCrl)
};

// CrlCoversCertificate: whether `crl` may speak for `cert`: its issuer name equals the
// certificate's issuer name byte for byte and a distribution point it is limited to (if any)
// is not for CA certificates only / end entities only in contradiction to `cert`.
bool CrlCoversCertificate(const CrlContext& crl, const CertContext& cert);

// CrlIsFresh: next update (when present) not before `time`, this update not after the
// certificate's notAfter.
bool CrlIsFresh(const CrlContext& crl, const CertContext& cert, std::int64_t time);

// CrlSignedBy: whether the CRL's signature verifies with `issuer`'s public key.
bool CrlSignedBy(const CrlContext& crl, const CertContext& issuer);

// CrlIsDelta: whether `crl` carries the delta CRL indicator (it lists only the changes since
// the base CRL it names, so it cannot clear a certificate alone).
bool CrlIsDelta(const CrlContext& crl);

// SelectCrl: takes the first complete (not delta) CRL of `crls` (in order) that covers `cert`,
// is fresh at `time` (seconds since 1970, UTC) and verifies with `issuer`'s key; without an
// issuer no CRL counts. The verdict is kRevoked when that CRL lists the certificate with a
// revocation date not after `time`. Never fails; unusable CRLs are skipped.
CrlSelection SelectCrl(const CertContext& cert, const CertContext* issuer,
                       std::span<const CrlContextRef> crls, std::int64_t time);

// SelectDeltaCrl: the first delta CRL of `crls` that completes `base`: the same issuer name,
// the base CRL number it names not above base's CRL number, its own CRL number above it, and
// usable for `cert` as SelectCrl requires. kRevoked when it lists the certificate (not as
// removed from the CRL) with a date not after `time`; kNoCrl (null CRL) when there is none.
CrlSelection SelectDeltaCrl(const CertContext& cert, const CertContext& issuer,
                            const CrlContext& base, std::span<const CrlContextRef> crls,
                            std::int64_t time);

}  // namespace platform::crypt
