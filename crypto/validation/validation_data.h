// The CAdES validation data among a signer's unsigned attributes, as verification demands them.
#pragma once

#include "crypto/engine/crypto_context.h"

class CAsnSignedData;  // asn1/asn_signed_data.h
template <class T>
class CAsnContentInfo;

namespace vardec::validation {

// CollectValidationData: the CAdES validation data among the unsigned attributes of signer
// `index` of `signed_data`, as `options` (CfgVerify, or CfgVerifyTimeStamp when `flags` has
// vdTimeStamp) demands them: each kind at most once and present; certificate and revocation
// values go into the current slot's validationStore. 0, 1038-1047, 4004, 4005, 6 or a
// decoding number; *info 1513 when an archive time stamp fails.
LONG CollectValidationData(CCryptoContext& engine,
                           const CAsnContentInfo<CAsnSignedData>& signed_data, DWORD flags,
                           LONG index, LONG options, LONG* info);

}  // namespace vardec::validation
