// CRL selection: coverage, freshness, the issuer's signature and the entry lookup.
#include "platform/crypt/crl_select.h"

#include <openssl/asn1.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <ctime>

#include "platform/crypt/ossl_ptr.h"

namespace platform::crypt {
namespace {

// Compare: -1, 0 or 1 as `t` lies before, at or after `when`; 2 when `t` cannot be read.
int CompareAsn1Time(const ASN1_TIME* t, std::int64_t when) {
  if (t == nullptr) return 2;
  const Asn1TimePtr ref(ASN1_TIME_set(nullptr, static_cast<time_t>(when)));
  if (!ref) return 2;
  const int diff = ASN1_TIME_compare(t, ref.get());
  return diff == -2 ? 2 : diff;
}

}  // namespace

bool CrlCoversCertificate(const CrlContext& crl, const CertContext& cert) {
  const X509_NAME* crl_issuer = X509_CRL_get_issuer(crl.crl());
  const X509_NAME* cert_issuer = X509_get_issuer_name(cert.x509());
  const unsigned char* a = nullptr;
  const unsigned char* b = nullptr;
  size_t alen = 0;
  size_t blen = 0;
  if (!X509_NAME_get0_der(const_cast<X509_NAME*>(crl_issuer), &a, &alen) ||
      !X509_NAME_get0_der(const_cast<X509_NAME*>(cert_issuer), &b, &blen) || alen != blen ||
      std::memcmp(a, b, alen) != 0) {
    return false;
  }
  // A CRL limited by its issuing distribution point to one kind of certificate, to some
  // reasons only or to indirect entries is not a complete base CRL for the other kind.
  int crit = 0;
  const IssuingDistPointPtr idp(static_cast<ISSUING_DIST_POINT*>(
      X509_CRL_get_ext_d2i(crl.crl(), NID_issuing_distribution_point, &crit, nullptr)));
  if (!idp) return crit == -1;  // -1: no such extension; else it could not be read
  const bool is_ca = X509_check_ca(cert.x509()) != 0;
  return !(idp->onlyCA > 0 && !is_ca) && !(idp->onlyuser > 0 && is_ca) &&
         idp->onlysomereasons == nullptr && idp->indirectCRL <= 0 && idp->onlyattr <= 0;
}

bool CrlIsFresh(const CrlContext& crl, const CertContext& cert, std::int64_t time) {
  const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl.crl());
  if (next != nullptr && CompareAsn1Time(next, time) < 0) return false;
  if (next != nullptr && CompareAsn1Time(next, time) == 2) return false;
  const ASN1_TIME* last = X509_CRL_get0_lastUpdate(crl.crl());
  const ASN1_TIME* not_after = X509_get0_notAfter(cert.x509());
  if (last == nullptr || not_after == nullptr) return false;
  int diff = ASN1_TIME_compare(last, not_after);
  return diff == -1 || diff == 0;
}

bool CrlSignedBy(const CrlContext& crl, const CertContext& issuer) {
  // The CRL was parsed in the module's library context (FromDer); the check runs in it.
  EVP_PKEY* key = X509_get0_pubkey(issuer.x509());
  return key != nullptr && X509_CRL_verify(crl.crl(), key) == 1;
}

bool CrlIsDelta(const CrlContext& crl) {
  return X509_CRL_get_ext_by_NID(crl.crl(), NID_delta_crl, -1) >= 0;
}

namespace {

// Usable: whether `crl` may speak for `cert` at `time` as `issuer`'s list.
bool Usable(const CrlContext& crl, const CertContext& cert, const CertContext& issuer,
            std::int64_t time) {
  return CrlCoversCertificate(crl, cert) && CrlIsFresh(crl, cert, time) &&
         CrlSignedBy(crl, issuer);
}

// EntryVerdict: kRevoked when `crl` lists `cert` with a revocation date not after `time` (a
// date that cannot be read counts as revoked), else kGood. An entry that only takes the
// certificate off the list (removeFromCRL, as delta CRLs release a hold) is no revocation: the
// lookup answers 2 for it.
CrlVerdict EntryVerdict(const CrlContext& crl, const CertContext& cert, std::int64_t time) {
  X509_REVOKED* entry = nullptr;
  if (X509_CRL_get0_by_cert(crl.crl(), &entry, cert.x509()) != 1 || entry == nullptr) {
    return CrlVerdict::kGood;
  }
  const int when = CompareAsn1Time(X509_REVOKED_get0_revocationDate(entry), time);
  // A revocation dated after the reference time does not count then.
  return when == 1 ? CrlVerdict::kGood : CrlVerdict::kRevoked;
}

// CrlNumberExtension: the INTEGER of extension `nid` of `crl`, or null.
Asn1IntegerPtr CrlNumberExtension(const CrlContext& crl, int nid) {
  return Asn1IntegerPtr(
      static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(crl.crl(), nid, nullptr, nullptr)));
}

}  // namespace

CrlSelection SelectCrl(const CertContext& cert, const CertContext* issuer,
                       std::span<const CrlContextRef> crls, std::int64_t time) {
  CrlSelection out;
  if (issuer == nullptr) return out;
  for (const CrlContextRef& crl : crls) {
    if (!crl || CrlIsDelta(*crl) || !Usable(*crl, cert, *issuer, time)) continue;
    out.crl = crl;
    out.verdict = EntryVerdict(*crl, cert, time);
    return out;
  }
  return out;
}

CrlSelection SelectDeltaCrl(const CertContext& cert, const CertContext& issuer,
                            const CrlContext& base, std::span<const CrlContextRef> crls,
                            std::int64_t time) {
  CrlSelection out;
  const Asn1IntegerPtr base_number = CrlNumberExtension(base, NID_crl_number);
  if (!base_number) return out;  // a delta names its base by number
  for (const CrlContextRef& crl : crls) {
    if (!crl || !CrlIsDelta(*crl)) continue;
    const Asn1IntegerPtr named_base = CrlNumberExtension(*crl, NID_delta_crl);
    const Asn1IntegerPtr number = CrlNumberExtension(*crl, NID_crl_number);
    if (!named_base || !number || ASN1_INTEGER_cmp(named_base.get(), base_number.get()) > 0 ||
        ASN1_INTEGER_cmp(number.get(), base_number.get()) <= 0 ||
        X509_NAME_cmp(X509_CRL_get_issuer(crl->crl()), X509_CRL_get_issuer(base.crl())) != 0 ||
        !Usable(*crl, cert, issuer, time)) {
      continue;
    }
    out.crl = crl;
    out.verdict = EntryVerdict(*crl, cert, time);
    return out;
  }
  return out;
}

}  // namespace platform::crypt
