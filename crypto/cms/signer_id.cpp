// IssuerNameOf, SerialNumberOf and SignerMatchesCert, read from the sid's own bytes.
#include "crypto/cms/signer_id.h"

#include <algorithm>

namespace vardec::cms {

// Null unless the sid is issuer-and-serial; otherwise the issuer Name element's own bytes are
// parsed, and d2i_X509_NAME gives null when they do not parse.
platform::crypt::X509NamePtr IssuerNameOf(const SignerView& s) {
  if (s.sidKind != SidKind::kIssuerAndSerial) return nullptr;
  const unsigned char* p = s.issuer.data();
  return platform::crypt::X509NamePtr(
      d2i_X509_NAME(nullptr, &p, static_cast<long>(s.issuer.size())));
}

platform::crypt::Asn1IntegerPtr SerialNumberOf(const SignerView& s) {
  if (s.sidKind != SidKind::kIssuerAndSerial) return nullptr;
  // The span is the whole INTEGER element, tag and length included, as d2i_ASN1_INTEGER needs.
  const unsigned char* p = s.serial.data();
  return platform::crypt::Asn1IntegerPtr(
      d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(s.serial.size())));
}

bool SignerMatchesCert(const SignerView& s, X509* cert) {
  if (cert == nullptr) return false;
  if (s.sidKind == SidKind::kSubjectKeyId) {
    const ASN1_OCTET_STRING* skid = X509_get0_subject_key_id(cert);
    // The lengths are compared first, so std::equal never reads past the certificate's key
    // identifier octets.
    return skid != nullptr &&
           static_cast<size_t>(ASN1_STRING_length(skid)) == s.subjectKeyId.size() &&
           std::equal(s.subjectKeyId.begin(), s.subjectKeyId.end(), ASN1_STRING_get0_data(skid));
  }
  // For kNone both parses give null, so such a signer matches no certificate.
  platform::crypt::X509NamePtr issuer = IssuerNameOf(s);
  platform::crypt::Asn1IntegerPtr serial = SerialNumberOf(s);
  return issuer && serial && X509_NAME_cmp(issuer.get(), X509_get_issuer_name(cert)) == 0 &&
         ASN1_INTEGER_cmp(serial.get(), X509_get0_serialNumber(cert)) == 0;
}

}  // namespace vardec::cms
