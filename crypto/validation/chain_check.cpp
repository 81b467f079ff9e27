// The engine's certificate chain check: the chain engine at the mode's reference time, the
// chain's status turned into message numbers, and the CRL lookup that settles an unknown
// revocation status.
#include "crypto/validation/chain_check.h"

#include <openssl/x509.h>

#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/validation/chain_status_table.h"
#include "crypto/validation/crl_lookup.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/crl_select.h"
#include "platform/sys/file_time.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_time.h"
#include "platform/win_error.h"

namespace {

using platform::crypt::CertChain;
using platform::crypt::CertContext;

// This is the one failure number that the mode 2 and 3 rule at the end of CheckCertificateChain
// never turns into 0, even when a CRL is at hand.
constexpr LONG kNoUsableCrl = kMsgCrlDatesOutOfRange;

struct ModeRules {
  FILETIME time;
  bool revocation;
  bool validation_store_crls;
};

// The certificate's issuer within its built chain (itself for a self-signed one), or null.
const CertContext* IssuerInChain(const CertChain& chain) {
  // certs[0] is the certificate itself and certs[1] its issuer. A lone certificate counts as its
  // own issuer only when OpenSSL finds it self-signed (0: signature not verified), so a
  // one-certificate partial chain gives null.
  if (chain.certs.size() > 1) return chain.certs[1].get();
  if (chain.certs.size() == 1 && X509_self_signed(chain.certs[0]->x509(), 0) == 1) {
    return chain.certs[0].get();
  }
  return nullptr;
}

FILETIME Now() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return now;
}

}  // namespace

namespace vardec::validation {

// All outputs are reset before any early return, so a failure leaves *info at 0, an empty chain
// and no CRL.
LONG CheckCertificateChain(CCryptoContext& engine, const CertContextRef& cert, LONG* info, int mode,
                           LONG slot, CertChain* chain_out, CrlContextRef* crl_out) {
  LONG dummy_info = 0;
  // A null info pointer is redirected to a local, so the code below can always write *info.
  if (info == nullptr) info = &dummy_info;
  *info = 0;
  if (chain_out != nullptr) *chain_out = CertChain{};
  if (crl_out != nullptr) crl_out->reset();
  if (!cert) return kMsgChainVerifyFailed;

  ModeRules rules{};
  // The default branch takes every mode other than 0 and 1, not just 2 and 3, and always checks
  // revocation.
  switch (mode) {
    case 0:
      rules = {engine.validationTime, (engine.CfgVerify & vdVerifyCertChainAndRevocation) != 0,
               false};
      break;
    case 1:
      rules = {engine.operationTime,
               (engine.CfgVerifyTimeStamp & vdVerifyTimeStampCertChainAndRevocation) != 0, false};
      break;
    default:  // 2 and 3: validation data are being added
      rules = {engine.validationTime, true, false};
      break;
  }
  CertStoreRef additional;
  // An out-of-range slot, such as -1, leaves the additional store empty.
  if (slot >= 0 && slot < static_cast<LONG>(engine.signatureSlots.size())) {
    additional = engine.signatureSlots[slot].validationStore;
  }

  CertChain chain;
  platform::crypt::ChainParams params{
      platform::FileTimeToTimeT(rules.time), additional,
      rules.revocation ? platform::crypt::CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT : 0};
  if (!platform::crypt::GetCertificateChain(cert, params, &chain)) return kMsgChainVerifyFailed;

  // On a clean chain the thread's last error is cleared, so callers that report it see no stale
  // code. The info number is filled only when the chain has a failure number.
  LONG result = ChainErrorNumber(chain.error_status);
  if (result == 0) {
    SetLastError(0);
  } else {
    *info = ChainInfoNumber(chain.info_status);
  }

  CrlContextRef crl;
  bool crl_searched = false;
  if (rules.revocation) {
    const CertContext* issuer = IssuerInChain(chain);
    // There are three cases: the chain engine could not tell the revocation status; it found no
    // CRL for the end certificate; or it found one that may be stale at the reference time.
    if (result == kMsgRevocationStatusUnknown) {
      crl_searched = true;
      LONG n = CheckCrlForCert(engine, cert, mode, slot, &rules.time, issuer, &crl);
      if (n == 0) {
        // The CRL settles the revocation only: whatever else is wrong with the chain stays.
        const DWORD rest =
            chain.error_status & ~(platform::crypt::CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                   platform::crypt::CERT_TRUST_IS_OFFLINE_REVOCATION);
        // When only the two revocation bits were set, rest is 0, so result and info both become 0;
        // a partial chain keeps its other bits and its own number.
        result = ChainErrorNumber(rest);
        *info = result == 0 ? 0 : ChainInfoNumber(chain.info_status);
        if (result == 0) SetLastError(0);
      } else if (n == kMsgCertRevoked) {
        result = kMsgCertRevoked;
      }
    } else if (!chain.end_base_crl) {
      if (result == 0) {
        result = kMsgRevocationStatusUnknown;
        *info = 0;
      }
    } else if (result == 0 &&
               !platform::crypt::CrlIsFresh(*chain.end_base_crl, *cert, params.time)) {
      SetLastError(0);
      crl_searched = true;
      result = CheckCrlForCert(engine, cert, mode, slot, &rules.time, issuer, &crl);
      *info = 0;
    }
  }

  // In modes 2 and 3, any nonzero result except kNoUsableCrl, kMsgCertRevoked included, becomes 0
  // with info 0 once some CRL is at hand. That CRL may come from the chain engine or from the
  // search.
  if ((mode == 2 || mode == 3) && result != 0 && result != kNoUsableCrl) {
    const bool crl_at_hand = chain.end_base_crl != nullptr || (crl_searched && crl != nullptr);
    if (crl_at_hand) {
      result = 0;
      *info = 0;
    }
  }

  // The chain and CRL are moved out only when asked for; otherwise both are freed on return.
  if (chain_out != nullptr) *chain_out = std::move(chain);
  if (crl_out != nullptr) *crl_out = std::move(crl);
  return result;
}

// Certificates are checked in kChecks order. The first missing certificate or failing chain ends
// the call, and its number is kept in lastError.
LONG VerifyCertificateChain(CCryptoContext& engine, LONG cert_types) {
  engine.lastError.Clear();
  // One clock reading serves every check. It is written into the engine's validationTime or
  // operationTime and stays there after the call.
  const FILETIME now = Now();
  struct Check {
    LONG bit;
    LONG missing;
    int mode;
  };
  // The time-stamp row reports a missing certificate with the sender-signature number.
  static constexpr Check kChecks[] = {
      {vdCertSenderSignature, kMsgSenderSignatureCertNotSet, 0},
      {vdCertSenderKeyExchange, kMsgSenderKeyExchangeCertNotSet, 0},
      {vdCertReceiverKeyExchange, kMsgReceiverKeyExchangeCertNotSet, 0},
      {vdCertTimeStampSignature, kMsgSenderSignatureCertNotSet, 1},
  };
  bool any = false;
  for (const Check& check : kChecks) {
    if (!(cert_types & check.bit)) continue;
    any = true;
    CertContextRef cert;
    if (check.mode == 0) {
      engine.validationTime = now;
    } else {
      engine.operationTime = now;
    }
    switch (check.bit) {
      case vdCertSenderSignature:
        // A slot or receiver index outside its vector leaves cert null, which is reported with
        // that role's missing number.
        if (engine.currentSlot >= 0 &&
            engine.currentSlot < static_cast<LONG>(engine.signatureSlots.size())) {
          cert = engine.signatureSlots[engine.currentSlot].signingCert;
        }
        break;
      case vdCertSenderKeyExchange:
        cert = engine.senderKeyExchangeCert;
        break;
      case vdCertReceiverKeyExchange:
        if (engine.currentReceiver >= 0 &&
            engine.currentReceiver < static_cast<LONG>(engine.receiverCerts.size())) {
          cert = engine.receiverCerts[engine.currentReceiver];
        }
        break;
      default:
        // The time-stamp authority's certificate, as the current time stamp's check found it.
        if (const TimeStampObject* stamp = engine.CurrentTimeStampObject()) {
          cert = CertContextRef(CertContextRef(), stamp->SignerCert());
        }
        break;
    }
    // The missing number is recorded together with the thread's last error, which is why the tests
    // clear that error in SetUp.
    if (!cert) return engine.lastError.SetFromLastError(check.missing, 0);
    LONG info = 0;
    // Every role, not only the signature, is checked against the current slot's validation store.
    LONG n = CheckCertificateChain(engine, cert, &info, check.mode, engine.currentSlot);
    if (n != 0) return engine.lastError.SetFromLastError(n, info);
  }
  // Only the four bits in kChecks count, so a value with none of them, such as 0, gives
  // kMsgInvalidParameter.
  if (!any) return engine.lastError.SetFromLastError(kMsgInvalidParameter, 0);
  return 0;
}

}  // namespace vardec::validation
