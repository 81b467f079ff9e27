// TimeStampChecks: the time-stamp side's work that signature verification calls. The module's
// face installs it when it loads (neither the decode side nor validation includes the
// time-stamp side); until then no signer has a signature time stamp and no archive time stamp
// is ever good.
#pragma once

#include "crypto/engine/crypto_context.h"

namespace vardec::cms {
class SignedMessage;  // crypto/cms/signed_message.h
}
class CAsnSignedData;  // asn1/asn_signed_data.h
template <class T>
class CAsnContentInfo;

namespace vardec::validation {

struct TimeStampChecks {
  // readSignatureTimeStamp: signer `signer`'s signature time stamp as a new object, or empty;
  // the platform's last error is left as it was.
  OwnedTimeStamp (*readSignatureTimeStamp)(const vardec::cms::SignedMessage& message,
                                           LONG signer) = nullptr;
  // verifySignatureTimeStamp: `stamp` (read by readSignatureTimeStamp) against signer
  // `signer`'s signature value, its signature and TSA certificate; 0 or the number, *info 1512
  // on failure.
  LONG (*verifySignatureTimeStamp)(CCryptoContext& engine, TimeStampObject& stamp,
                                   const vardec::cms::SignedMessage& message, DWORD flags,
                                   LONG signer, LONG* info) = nullptr;
  // verifyArchiveTimeStamp: the archive time stamp in unsigned attribute `attribute` of signer
  // `signer`, appended to the current slot's archive list and checked against its archive
  // imprint; 0 or the number. Null while archive time stamps cannot be checked.
  LONG (*verifyArchiveTimeStamp)(CCryptoContext& engine,
                                 const CAsnContentInfo<CAsnSignedData>& signed_data, DWORD flags,
                                 LONG signer, LONG attribute, LONG* info) = nullptr;
  // validateTimeStampChain: the slot's signature and archive time stamps validated in
  // generation-time order; 0 or the number with its info.
  LONG (*validateTimeStampChain)(CCryptoContext& engine, CSignatureSlot& slot, LONG signer,
                                 LONG* info) = nullptr;
};

// InstalledTimeStampChecks: the process's one set; entries are null until installed.
TimeStampChecks& InstalledTimeStampChecks();

}  // namespace vardec::validation
