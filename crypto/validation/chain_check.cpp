// The engine's certificate chain check: the chain engine at the mode's reference time, the
// chain's status turned into message numbers, and the CRL search in the validation store,
// memoryStore and the user's "CA" store that settles an unknown revocation status.
#include <openssl/x509.h>

#include <vector>

#include "crypto/decode/chain_status_table.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/engine/crypto_context.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/chain_engine.h"
#include "platform/crypt/crl_select.h"
#include "platform/sys/file_time.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_time.h"
#include "platform/win_error.h"

namespace {

using platform::crypt::CertChain;
using platform::crypt::CertContext;

constexpr LONG kNoUsableCrl = 4006;

struct ModeRules {
  FILETIME time;
  bool revocation;
  bool validation_store_crls;
};

// The certificate's issuer within its built chain (itself for a self-signed one), or null.
const CertContext* IssuerInChain(const CertChain& chain) {
  if (chain.certs.size() > 1) return chain.certs[1].get();
  if (chain.certs.size() == 1 && X509_self_signed(chain.certs[0]->x509(), 0) == 1) {
    return chain.certs[0].get();
  }
  return nullptr;
}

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

LONG CCryptoContext::FindCrlInStore(const CertContextRef& cert, const CertStoreRef& store,
                                    const FILETIME* time, const CertContext* issuer,
                                    CrlContextRef* crl) {
  if (crl != nullptr) crl->reset();
  if (!cert || time == nullptr) return 6;
  if (!store) return kNoUsableCrl;
  std::vector<CrlContextRef> crls = store->Crls();
  platform::crypt::CrlSelection sel =
      platform::crypt::SelectCrl(*cert, issuer, crls, platform::FileTimeToTimeT(*time));
  if (sel.verdict == platform::crypt::CrlVerdict::kNoCrl) return kNoUsableCrl;
  if (crl != nullptr) *crl = sel.crl;
  return sel.verdict == platform::crypt::CrlVerdict::kRevoked ? 1004 : 0;
}

LONG CCryptoContext::CheckCrlForCert(const CertContextRef& cert, int mode, LONG slot,
                                     const FILETIME* time, const CertContext* issuer,
                                     CrlContextRef* crl) {
  if (crl != nullptr) crl->reset();
  if (!cert) return 6;
  const FILETIME when = time != nullptr ? *time : Now();
  if (!WithinValidity(*cert, platform::FileTimeToTimeT(when))) return 1002;
  const bool use_validation_store =
      (mode == 0 && (CfgVerify & vdVerifySignatureEXtendedLong)) ||
      (mode == 1 && (CfgVerifyTimeStamp & vdVerifyTimeStampEXtendedLong));
  if (use_validation_store && slot >= 0 && slot < static_cast<LONG>(signatureSlots.size())) {
    CrlContextRef found;
    LONG n = FindCrlInStore(cert, signatureSlots[slot].validationStore, &when, issuer, &found);
    if (n == 0 || n == 1004) {
      if (crl != nullptr) *crl = found;
      return n;
    }
    SetLastError(0);  // a second search starts clean
  }
  const LONG n = FindCrlInStore(cert, memoryStore, &when, issuer, crl);
  if (n != kNoUsableCrl) return n;
  // The user's "CA" store keeps CRLs beside its certificates, as the certificate tool imports
  // them; it is read after the caller's own CRLs.
  const DWORD before = GetLastError();
  const LONG from_ca = FindCrlInStore(
      cert, platform::crypt::CertStore::OpenSystem(platform::crypt::kStoreCa), &when, issuer, crl);
  if (from_ca == kNoUsableCrl) SetLastError(before);
  return from_ca;
}

LONG CCryptoContext::CheckCertificateChain(const CertContextRef& cert, LONG* info, int mode,
                                           LONG slot, CertChain* chain_out,
                                           CrlContextRef* crl_out) {
  LONG dummy_info = 0;
  if (info == nullptr) info = &dummy_info;
  *info = 0;
  if (chain_out != nullptr) *chain_out = CertChain{};
  if (crl_out != nullptr) crl_out->reset();
  if (!cert) return 1001;

  ModeRules rules{};
  switch (mode) {
    case 0:
      rules = {validationTime, (CfgVerify & vdVerifyCertChainAndRevocation) != 0, false};
      break;
    case 1:
      rules = {operationTime, (CfgVerifyTimeStamp & vdVerifyTimeStampCertChainAndRevocation) != 0,
               false};
      break;
    default:  // 2 and 3: validation data are being added
      rules = {validationTime, true, false};
      break;
  }
  CertStoreRef additional;
  if (slot >= 0 && slot < static_cast<LONG>(signatureSlots.size())) {
    additional = signatureSlots[slot].validationStore;
  }

  CertChain chain;
  platform::crypt::ChainParams params{
      platform::FileTimeToTimeT(rules.time), additional,
      rules.revocation ? platform::crypt::CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT : 0};
  if (!platform::crypt::GetCertificateChain(cert, params, &chain)) return 1001;

  LONG result = vardec::decode::ChainErrorNumber(chain.error_status);
  if (result == 0) {
    SetLastError(0);
  } else {
    *info = vardec::decode::ChainInfoNumber(chain.info_status);
  }

  CrlContextRef crl;
  bool crl_searched = false;
  if (rules.revocation) {
    const CertContext* issuer = IssuerInChain(chain);
    if (result == 1008) {
      crl_searched = true;
      LONG n = CheckCrlForCert(cert, mode, slot, &rules.time, issuer, &crl);
      if (n == 0) {
        // The CRL settles the revocation only: whatever else is wrong with the chain stays.
        const DWORD rest =
            chain.error_status & ~(platform::crypt::CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                   platform::crypt::CERT_TRUST_IS_OFFLINE_REVOCATION);
        result = vardec::decode::ChainErrorNumber(rest);
        *info = result == 0 ? 0 : vardec::decode::ChainInfoNumber(chain.info_status);
        if (result == 0) SetLastError(0);
      } else if (n == 1004) {
        result = 1004;
      }
    } else if (!chain.end_base_crl) {
      if (result == 0) {
        result = 1008;
        *info = 0;
      }
    } else if (result == 0 && !platform::crypt::CrlIsFresh(*chain.end_base_crl, *cert,
                                                          params.time)) {
      SetLastError(0);
      crl_searched = true;
      result = CheckCrlForCert(cert, mode, slot, &rules.time, issuer, &crl);
      *info = 0;
    }
  }

  if ((mode == 2 || mode == 3) && result != 0 && result != kNoUsableCrl) {
    const bool crl_at_hand = chain.end_base_crl != nullptr || (crl_searched && crl != nullptr);
    if (crl_at_hand) {
      result = 0;
      *info = 0;
    }
  }

  if (chain_out != nullptr) *chain_out = std::move(chain);
  if (crl_out != nullptr) *crl_out = std::move(crl);
  return result;
}

LONG CCryptoContext::VerifyCertificateChain(LONG cert_types) {
  lastError.Clear();
  const FILETIME now = Now();
  struct Check {
    LONG bit;
    LONG missing;
    int mode;
  };
  static constexpr Check kChecks[] = {
      {vdCertSenderSignature, 3011, 0},
      {vdCertSenderKeyExchange, 3012, 0},
      {vdCertReceiverKeyExchange, 3013, 0},
      {vdCertTimeStampSignature, 3011, 1},
  };
  bool any = false;
  for (const Check& check : kChecks) {
    if (!(cert_types & check.bit)) continue;
    any = true;
    CertContextRef cert;
    if (check.mode == 0) {
      validationTime = now;
    } else {
      operationTime = now;
    }
    switch (check.bit) {
      case vdCertSenderSignature:
        if (currentSlot >= 0 && currentSlot < static_cast<LONG>(signatureSlots.size())) {
          cert = signatureSlots[currentSlot].signingCert;
        }
        break;
      case vdCertSenderKeyExchange:
        cert = senderKeyExchangeCert;
        break;
      case vdCertReceiverKeyExchange:
        if (currentReceiver >= 0 && currentReceiver < static_cast<LONG>(receiverCerts.size())) {
          cert = receiverCerts[currentReceiver];
        }
        break;
      default:
        // The time-stamp authority's certificate, as the current time stamp's check found it.
        if (const TimeStampObject* stamp = CurrentTimeStampObject()) {
          cert = CertContextRef(CertContextRef(), stamp->SignerCert());
        }
        break;
    }
    if (!cert) return lastError.SetFromLastError(check.missing, 0);
    LONG info = 0;
    LONG n = CheckCertificateChain(cert, &info, check.mode, currentSlot);
    if (n != 0) return lastError.SetFromLastError(n, info);
  }
  if (!any) return lastError.SetFromLastError(1028, 0);
  return 0;
}
