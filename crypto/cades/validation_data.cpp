// Building the references and values of one signer from its chain and putting them in as
// unsigned attributes, references before values, certificates before revocation data.
#include "crypto/cades/validation_data.h"

#include "asn1/asn_oids.h"
#include "crypto/cades/attribute_edit.h"
#include "crypto/engine/messages/message_numbers.h"

namespace vardec::cades {
namespace {

// The encoders' input for `der`: the pointer to its bytes and its size, narrowed to DWORD.
CAsnEncodedInput InputOf(const std::vector<BYTE>& der) {
  return {der.data(), static_cast<DWORD>(der.size())};
}

// AddEncoded: `value` (just encoded) as the one value of attribute `oid` of signer i.
LONG AddEncoded(std::vector<BYTE>* message, DWORD i, const char* oid, const CAsn& value) {
  // A null `data` means the encoding produced nothing. It is reported as the encode failure before
  // *message is touched.
  if (value.data == nullptr) return kMsgAsnEncodeFailed;
  return AppendAttribute(message, i, oid, std::span<const BYTE>(value.data, value.length));
}

}  // namespace

ChainRecords::ChainRecords(const platform::crypt::CertChain& chain) {
  const size_t n = chain.certs.size();
  // Reserved once: the records point into these vectors.
  crls_.reserve(2 * n);
  infos_.reserve(n);
  elements_.reserve(n);
  // Each chain certificate becomes one element. An element gets a CRL info record only when the
  // chain engine gave it a base or a delta CRL; otherwise its info stays null. If element_crls is
  // shorter than certs, the elements past its end have no CRLs.
  for (size_t k = 0; k < n; ++k) {
    const CAsnCrlInfoRecord* info = nullptr;
    if (k < chain.element_crls.size()) {
      const platform::crypt::ChainElementCrls& e = chain.element_crls[k];
      if (e.base || e.delta) {
        const CAsnEncodedInput* base = nullptr;
        const CAsnEncodedInput* delta = nullptr;
        // These addresses stay valid because crls_ was reserved for two per element and each
        // element adds at most two. Likewise infos_ adds at most one per element.
        if (e.base) base = &crls_.emplace_back(InputOf(e.base->der()));
        if (e.delta) delta = &crls_.emplace_back(InputOf(e.delta->der()));
        info = &infos_.emplace_back(CAsnCrlInfoRecord{base, delta});
      }
    }
    // The certificate input points into the DER of chain.certs[k], which is why `chain` must
    // outlive the records.
    elements_.push_back({InputOf(chain.certs[k]->der()), info});
  }
  // simple_ spans every element and record_ holds that one simple chain. Both point at members of
  // this object, which is why copying is deleted.
  simple_ = {elements_.data(), static_cast<DWORD>(elements_.size())};
  record_ = {&simple_, 1};
}

LONG AddValidationRefs(CCryptoContext& engine, std::vector<BYTE>* message, DWORD i,
                       const platform::crypt::CertChain& chain, const CrlContextRef& crl) {
  const char* oid = nullptr;
  // An unknown configured hash number stops here, before anything is encoded or added.
  if (LONG e = HashOidFromNumber(engine.CfgSignatureHashAlgorithmNumber, &oid)) return e;
  const ChainRecords records(chain);
  // The signer's own certificate is named by its signing-certificate attribute already.
  CAsnSequence<CAsnOtherCertID> cert_refs;
  if (DWORD e = EncodeFromChain(cert_refs, records.record(), oid, 1)) return static_cast<LONG>(e);
  if (LONG e = AddEncoded(message, i, kAsnOidCertificateRefs, cert_refs)) return e;
  CAsnSequence<CAsnCrlOcspRef> crl_refs;
  DWORD e = 0;
  // A given CRL replaces the per-element CRLs, so the references name just that one CRL.
  if (crl) {
    const CAsnEncodedInput given = InputOf(crl->der());
    const CAsnEncodedInput* one[] = {&given};
    e = EncodeFromCrls(crl_refs, one, 1, oid);
  } else {
    e = EncodeFromChain(crl_refs, records.record(), oid);
  }
  // The encoder's DWORD number is returned as LONG; the certificate references attribute is
  // already in *message by now.
  if (e) return static_cast<LONG>(e);
  return AddEncoded(message, i, kAsnOidRevocationRefs, crl_refs);
}

LONG AddValidationValues(std::vector<BYTE>* message, DWORD i,
                         const platform::crypt::CertChain& chain, const CrlContextRef& crl) {
  const ChainRecords records(chain);
  CAsnSequence<CAsnBlob> cert_values;
  if (DWORD e = EncodeFromChainCerts(cert_values, records.record())) return static_cast<LONG>(e);
  if (LONG e = AddEncoded(message, i, kAsnOidCertificateValues, cert_values)) return e;
  CAsnRevocationValues crl_values;
  DWORD e = 0;
  // The same choice as for the references: the one given CRL, else the base and delta CRLs
  // recorded per element.
  if (crl) {
    const CAsnEncodedInput given = InputOf(crl->der());
    const CAsnEncodedInput* one[] = {&given};
    e = crl_values.EncodeFromCrls(one, 1);
  } else {
    e = crl_values.EncodeFromChainCrls(records.record());
  }
  if (e) return static_cast<LONG>(e);
  return AddEncoded(message, i, kAsnOidRevocationValues, crl_values);
}

}  // namespace vardec::cades
