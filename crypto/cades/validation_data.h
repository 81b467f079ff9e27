// The CAdES validation data of one signer: the complete certificate and revocation references
// (C) and the certificate and revocation values (XL), built from the signer's chain as the
// platform's chain engine gave it.
#pragma once

#include <vector>

#include "asn1/asn_cades.h"
#include "crypto/engine/crypto_context.h"
#include "platform/crypt/chain_engine.h"
#include "platform/win_types.h"

namespace vardec::cades {

// ChainRecords: the plain records of `chain` that the ASN.1 encoders read (one simple chain,
// its elements with their certificates and their base and delta CRLs). Views into `chain`,
// which must outlive the object and stay unchanged.
class ChainRecords {
 public:
  explicit ChainRecords(const platform::crypt::CertChain& chain);
  ChainRecords(const ChainRecords&) = delete;
  ChainRecords& operator=(const ChainRecords&) = delete;

  const CAsnChainRecord& record() const { return record_; }
  const CAsnSimpleChainRecord& simple() const { return simple_; }

 private:
  std::vector<CAsnEncodedInput> crls_;     // two per element: base, delta
  std::vector<CAsnCrlInfoRecord> infos_;   // one per element
  std::vector<CAsnChainElementRecord> elements_;
  CAsnSimpleChainRecord simple_{};
  CAsnChainRecord record_{};
};

// AddValidationRefs: signer `i` of *message gets the complete certificate references (.2.21:
// every certificate of `chain` but the signer's own) and the complete revocation references
// (.2.22: the one `crl` when given, else each element's base and delta CRLs), hashed with
// CfgSignatureHashAlgorithmNumber. 0; 42 unknown hash; the encoders' numbers; 31 an attribute
// that cannot be encoded; 23 a refused edit. The first error stops (*message may then hold the
// first attribute).
LONG AddValidationRefs(CCryptoContext& engine, std::vector<BYTE>* message, DWORD i,
                       const platform::crypt::CertChain& chain, const CrlContextRef& crl);

// AddValidationValues: signer `i` of *message gets the certificate values (.2.23: every
// certificate of `chain`, the signer's included) and the revocation values (.2.24: the one `crl`
// when given, else each element's base then delta CRL). Errors as AddValidationRefs.
LONG AddValidationValues(std::vector<BYTE>* message, DWORD i,
                         const platform::crypt::CertChain& chain, const CrlContextRef& crl);

}  // namespace vardec::cades
