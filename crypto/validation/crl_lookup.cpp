// The CRL lookup of the chain check: a CRL of the validation store, memoryStore or the user's
// "CA" store, signed by the certificate's issuer and current at the reference time, settles an
// unknown revocation status.
#include "crypto/validation/crl_lookup.h"

#include <openssl/x509.h>

#include <vector>

#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_enums.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/crl_select.h"
#include "platform/sys/file_time.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_time.h"

namespace {

using platform::crypt::CertContext;

constexpr LONG kNoUsableCrl = kMsgCrlDatesOutOfRange;

// Whether `time` lies within the certificate's validity.
bool WithinValidity(const CertContext& cert, std::int64_t time) {
  time_t t = static_cast<time_t>(time);
  return X509_cmp_time(X509_get0_notBefore(cert.x509()), &t) <= 0 &&
         X509_cmp_time(X509_get0_notAfter(cert.x509()), &t) >= 0;
}

FILETIME Now() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return now;
}

}  // namespace

namespace vardec::validation {

LONG FindCrlInStore(CCryptoContext& /*engine*/, const CertContextRef& cert,
                    const CertStoreRef& store, const FILETIME* time, const CertContext* issuer,
                    CrlContextRef* crl) {
  if (crl != nullptr) crl->reset();
  if (!cert || time == nullptr) return kMsgInternalError;
  if (!store) return kNoUsableCrl;
  std::vector<CrlContextRef> crls = store->Crls();
  platform::crypt::CrlSelection sel =
      platform::crypt::SelectCrl(*cert, issuer, crls, platform::FileTimeToTimeT(*time));
  if (sel.verdict == platform::crypt::CrlVerdict::kNoCrl) return kNoUsableCrl;
  if (crl != nullptr) *crl = sel.crl;
  return sel.verdict == platform::crypt::CrlVerdict::kRevoked ? kMsgCertRevoked : 0;
}

LONG CheckCrlForCert(CCryptoContext& engine, const CertContextRef& cert, int mode, LONG slot,
                     const FILETIME* time, const CertContext* issuer, CrlContextRef* crl) {
  if (crl != nullptr) crl->reset();
  if (!cert) return kMsgInternalError;
  const FILETIME when = time != nullptr ? *time : Now();
  if (!WithinValidity(*cert, platform::FileTimeToTimeT(when))) return kMsgCertExpired;
  const bool use_validation_store =
      (mode == 0 && (engine.CfgVerify & vdVerifySignatureEXtendedLong)) ||
      (mode == 1 && (engine.CfgVerifyTimeStamp & vdVerifyTimeStampEXtendedLong));
  if (use_validation_store && slot >= 0 && slot < static_cast<LONG>(engine.signatureSlots.size())) {
    CrlContextRef found;
    LONG n = FindCrlInStore(engine, cert, engine.signatureSlots[slot].validationStore, &when,
                            issuer, &found);
    if (n == 0 || n == kMsgCertRevoked) {
      if (crl != nullptr) *crl = found;
      return n;
    }
    SetLastError(0);  // a second search starts clean
  }
  const LONG n = FindCrlInStore(engine, cert, engine.memoryStore, &when, issuer, crl);
  if (n != kNoUsableCrl) return n;
  // The user's "CA" store keeps CRLs beside its certificates, as the certificate tool imports
  // them; it is read after the caller's own CRLs.
  const DWORD before = GetLastError();
  const LONG from_ca = FindCrlInStore(
      engine, cert, platform::crypt::CertStore::OpenSystem(platform::crypt::kStoreCa), &when,
      issuer, crl);
  if (from_ca == kNoUsableCrl) SetLastError(before);
  return from_ca;
}

}  // namespace vardec::validation
