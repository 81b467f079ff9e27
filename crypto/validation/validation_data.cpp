// The CAdES validation data of a signer: each kind of reference and value at most once and
// present when the options demand it; certificate and revocation values feed the slot's
// validation store, where chain building and the CRL search find them.
#include "crypto/validation/validation_data.h"

#include <string_view>

#include "asn1/asn_cades.h"
#include "asn1/asn_oids.h"
#include "asn1/asn_signed_data.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/engine/vd_action.h"
#include "crypto/validation/time_stamp_checks.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace {

// Demands: which kinds the options ask for.
struct Demands {
  // When set, a certificate-references and a revocation-references attribute must each appear
  // exactly once; a second one or a missing one ends the check with its own number.
  bool references;
  // When set, certificate values and revocation values must each appear exactly once, and every
  // certificate and CRL they hold is added to the validation store.
  bool values;
  // Never set for a time-stamp verification; when set, at least one archive time stamp must be
  // present, each one must verify, and then the slot's whole time-stamp chain is validated.
  bool archive_time_stamps;
};

// The flags choose which option bits count. For example, options holding only
// vdVerifySignatureEXtendedLong, without vdTimeStamp in flags, give {false, true, false}; the same
// options with vdTimeStamp give {false, false, false}.
Demands DemandsOf(DWORD flags, LONG options) {
  if (flags & vdTimeStamp) {
    return {(options & vdVerifyTimeStampWithCompleteValidationDataReferences) != 0,
            (options & vdVerifyTimeStampEXtendedLong) != 0, false};
  }
  return {(options & vdVerifySignatureWithCompleteValidationDataReferences) != 0,
          (options & vdVerifySignatureEXtendedLong) != 0,
          (options & vdVerifySignatureArchival) != 0};
}

// AddFailed: whether a refused add is a real failure (an entry already there is not).
bool AddFailed() {
  // The caller sets the last error to 0 before each add. A refusal that leaves it at 0 therefore
  // passes, and so does CRYPT_E_EXISTS for an entry the store already holds.
  const DWORD e = GetLastError();
  return e != 0 && e != static_cast<DWORD>(CRYPT_E_EXISTS);
}

// A view over the element's own DER bytes, so it is valid only while `element` lives.
std::span<const BYTE> Encoded(const CAsn& element) { return {element.data, element.length}; }

// DecodeFirstValue: the attribute's first value decoded as T; 32 when it has none.
template <class T>
LONG DecodeFirstValue(const CAsnAttribute& attr, T* out) {
  // Only the first value of the attribute is decoded, and any further values are ignored.
  if (attr.values.elements.empty()) return kMsgAsnDecodeFailed;
  const CAsnBlob& value = attr.values.elements.front();
  // The decoder's number is passed on unchanged, so a nonzero decoding number becomes this
  // function's result.
  return static_cast<LONG>(out->DecodeAt(value.data, value.length, 1, 0));
}

}  // namespace

namespace vardec::validation {

// Attributes are checked in the order they appear, and the first error returns at once.
// Certificates and CRLs added before that error stay in the store.
LONG CollectValidationData(CCryptoContext& engine,
                           const CAsnContentInfo<CAsnSignedData>& signed_data, DWORD flags,
                           LONG index, LONG options, LONG* info) {
  // With no options, the attributes are not read and the store is not opened.
  if (options == 0) return 0;
  const Demands demands = DemandsOf(flags, options);
  CSignatureSlot& slot = engine.CurrentSlot();
  // The memory store is opened only when the first value is added. It belongs to the current slot,
  // which need not be slot `index`.
  auto store = [&slot] {
    if (!slot.validationStore) slot.validationStore = CertStore::OpenMemory();
    return slot.validationStore;
  };

  // A signer index past the parsed SignerInfos has no unsigned attributes to offer.
  static const CAsnSet<CAsnAttribute> kNone;
  const auto& signers = signed_data.content.inner.signerInfos.elements;
  const CAsnSet<CAsnAttribute>& attrs =
      index >= 0 && static_cast<size_t>(index) < signers.size() ? signers[index].unsignedAttrs
                                                                : kNone;
  // These record which kinds have been seen: they catch repeats during the walk and missing kinds
  // after it.
  bool certificate_refs = false, revocation_refs = false;
  bool certificate_values = false, revocation_values = false, archive_time_stamps = false;
  for (std::size_t position = 0; position < attrs.elements.size(); ++position) {
    const CAsnAttribute& attr = attrs.elements[position];
    // An attribute type without OID text stops the walk with the internal-error number.
    if (attr.type.text == nullptr) return kMsgInternalError;
    const std::string_view oid = attr.type.text.get();
    // A kind that is not demanded matches no branch and is skipped, so its repeats are never
    // reported.
    if (demands.references && oid == kAsnOidCertificateRefs) {
      if (certificate_refs) return kMsgCertRefsAttributeRepeated;
      certificate_refs = true;
    } else if (demands.references && oid == kAsnOidRevocationRefs) {
      if (revocation_refs) return kMsgRevocationRefsAttributeRepeated;
      revocation_refs = true;
    } else if (demands.values && oid == kAsnOidCertificateValues) {
      if (certificate_values) return kMsgCertValuesAttributeRepeated;
      certificate_values = true;
      CAsnSequence<CAsnBlob> certs;
      if (LONG e = DecodeFirstValue(attr, &certs)) return e;
      for (const CAsnBlob& cert : certs.elements) {
        // Reset for each add, so AddFailed sees only the error set by this add.
        SetLastError(0);
        if (!store()->AddCertificate(Encoded(cert), platform::crypt::AddDisposition::kAlways) &&
            AddFailed()) {
          return kMsgCertNotAddedToStore;
        }
      }
    } else if (demands.values && oid == kAsnOidRevocationValues) {
      if (revocation_values) return kMsgRevocationValuesAttributeRepeated;
      revocation_values = true;
      CAsnRevocationValues values;
      if (LONG e = DecodeFirstValue(attr, &values)) return e;
      // Only the CRLs under crlVals go into the store.
      for (const CAsnBlob& crl : values.crlVals.inner.elements) {
        SetLastError(0);
        if (!store()->AddCrl(Encoded(crl), platform::crypt::AddDisposition::kAlways) &&
            AddFailed()) {
          return kMsgCrlNotAddedToStore;
        }
      }
    } else if (demands.archive_time_stamps &&
               (oid == kAsnOidArchiveTimeStampV2 || oid == kAsnOidArchiveTimeStamp)) {
      // Both archive OIDs count, and repeats are allowed: each one is checked, with its position
      // among the unsigned attributes.
      archive_time_stamps = true;
      // Without the time-stamp side's archive check, one is never reported as good.
      const auto verify = InstalledTimeStampChecks().verifyArchiveTimeStamp;
      const LONG e =
          verify ? verify(engine, signed_data, flags, index, static_cast<LONG>(position), info)
                 : kMsgInternalError;
      // The info is overwritten with the archive-time-stamp number, whatever the check wrote into
      // it.
      if (e) {
        *info = kMsgInfoArchiveTimeStamp;
        return e;
      }
    }
  }

  // The missing kinds are checked in a fixed order, so a message with no references at all reports
  // the missing certificate references first.
  if (demands.references && !certificate_refs) return kMsgCertRefsAttributeMissing;
  if (demands.references && !revocation_refs) return kMsgRevocationRefsAttributeMissing;
  if (demands.values && !certificate_values) return kMsgCertValuesAttributeMissing;
  if (demands.values && !revocation_values) return kMsgRevocationValuesAttributeMissing;
  if (!demands.archive_time_stamps) return 0;
  if (!archive_time_stamps) return kMsgArchiveTimeStampMissing;
  const auto validate = InstalledTimeStampChecks().validateTimeStampChain;
  if (validate == nullptr) return kMsgInternalError;
  // An index with no slot falls back to the current slot.
  CSignatureSlot& signer_slot =
      index >= 0 && static_cast<std::size_t>(index) < engine.signatureSlots.size()
          ? engine.signatureSlots[index]
          : slot;
  return validate(engine, signer_slot, index, info);
}

}  // namespace vardec::validation
