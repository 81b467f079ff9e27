// The signing certificate's identity and its warnings.
#include "portal/answer/answer_identity.h"

#include "portal/base/uMyFce.h"

namespace tarvelo {
namespace {

// The opening shared by both warnings: insurer `zp` and the found serial and issuer. Each caller
// appends its own sentence.
std::u16string CheckedAgainst(std::u16string_view zp, const CertIdentity& found) {
  return u"Kontrola podpisu odpovědi provedena proti tomuto certifikátu staženého z Portálu " +
         std::u16string(zp) + u": SN: " + found.serial + u", IDN: " + found.issuer;
}

}  // namespace

CertIdentity FoundIdentity(std::u16string_view serial, std::u16string_view issuer) {
  // The trailing NUL goes before normalising and trimming, so the found values compare like the
  // expected ones, which have none.
  return {NormalizeSerialNumber(std::u16string_view(StripTrailingNul(serial))),
          Trim(StripTrailingNul(issuer))};
}

CertIdentity ExpectedIdentity(std::u16string_view serial, std::u16string_view issuer) {
  return {NormalizeSerialNumber(serial), Trim(issuer)};
}

// A serial alone, or an issuer alone, counts as given.
bool IsEmpty(const CertIdentity& identity) {
  return identity.serial.empty() && identity.issuer.empty();
}

std::u16string MismatchWarning(std::u16string_view zp, const CertIdentity& found,
                               const CertIdentity& expected) {
  return CheckedAgainst(zp, found) + u". Byl však očekáván certifikát s touto identifikací: SN: " +
         expected.serial + u", IDN: " + expected.issuer +
         u". Možná byl vydán nový certifikát serveru.";
}

std::u16string UnexpectedCertificateWarning(std::u16string_view zp, const CertIdentity& found) {
  return CheckedAgainst(zp, found) + u". Obecně se nemusí jednat o certifikát Portálu " +
         std::u16string(zp) + u".";
}

}  // namespace tarvelo
