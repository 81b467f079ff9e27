// The certificate chain check: a certificate's chain built and judged at a mode's reference time,
// with its revocation settled by CRLs, and the chains of the engine's last certificates by role.
#pragma once

#include "crypto/engine/crypto_context.h"
#include "platform/crypt/chain_engine.h"

namespace vardec::validation {

// Modes of CheckCertificateChain: 0 signatory (validationTime, revocation and validation-store
// CRLs by CfgVerify), 1 time-stamp certificate (operationTime, by CfgVerifyTimeStamp), 2 and 3
// validation data being added (validationTime, revocation always, no validation-store CRLs).

// CheckCertificateChain: 0 or the chain's number (1001-1013, 1008 settled by a CRL), *info
// the chain's information number; the built chain and the CRL found go to the caller when
// asked for (else freed). `slot` names the slot whose validationStore is searched.
LONG CheckCertificateChain(CCryptoContext& engine, const CertContextRef& cert, LONG* info, int mode,
                           LONG slot, platform::crypt::CertChain* chain_out = nullptr,
                           CrlContextRef* crl_out = nullptr);
// VerifyCertificateChain: checks the chains of the certificates that the VdCertTypeOptions
// bits of `cert_types` name; 0 or the first failure (1028 for no bit), kept in lastError.
LONG VerifyCertificateChain(CCryptoContext& engine, LONG cert_types);

}  // namespace vardec::validation
