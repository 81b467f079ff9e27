// The identity of the gateway's signing certificate: the expected values as compared, and the
// warnings when the certificate found is not the one expected or nothing was expected.
#pragma once

#include <string>
#include <string_view>

namespace tarvelo {

// CertIdentity: a certificate's serial number (normalised hexadecimal) and issuer (X.500).
struct CertIdentity {
  std::u16string serial;
  std::u16string issuer;
};

// FoundIdentity: the getters' texts as compared: one trailing NUL removed from each, the
// serial number normalised, the issuer trimmed.
CertIdentity FoundIdentity(std::u16string_view serial, std::u16string_view issuer);

// ExpectedIdentity: the caller's expectation as compared: the serial number normalised, the
// issuer trimmed.
CertIdentity ExpectedIdentity(std::u16string_view serial, std::u16string_view issuer);

// IsEmpty: neither value is given.
bool IsEmpty(const CertIdentity& identity);

// MismatchWarning: the warning that the answer was checked against `found` of insurer `zp`
// while `expected` was expected.
std::u16string MismatchWarning(std::u16string_view zp, const CertIdentity& found,
                               const CertIdentity& expected);

// UnexpectedCertificateWarning: the internal warning naming `found` when nothing was expected.
std::u16string UnexpectedCertificateWarning(std::u16string_view zp, const CertIdentity& found);

}  // namespace tarvelo
