// The time-stamp operations of the members: obtaining a token over the last message and checking
// a given token against data. The module's face hands them to the create and decode cores as
// their handlers for vdTimeStamp.
#pragma once

#include <span>
#include <vector>

#include "crypto/engine/crypto_context.h"

namespace vardec::timestamp {

// RunTimeStampOperation: a token over the last message from the TSA (CfgTimeStamp 0), as DER
// with `der_result`, else as Base64 text with its terminating zero, into *result (empty on
// entry, else 6). The token stays in the current slot's signature time stamp. Adding time
// stamps to signatures (CfgTimeStamp other than 0) is not part of it: 6.
LONG RunTimeStampOperation(CCryptoContext& engine, DWORD flags, bool der_result,
                           std::vector<BYTE>* result, LONG* info);

// VerifyTimeStampToken: the token `token` becomes the current slot's signature time stamp and is
// checked against the data in the last message: its imprint (7005), then its signature and TSA
// certificate. A token that does not decode leaves the slot without one (the decoder's number).
LONG VerifyTimeStampToken(CCryptoContext& engine, std::span<const BYTE> token, DWORD flags,
                          LONG* info);

// VerifyArchiveTimeStamp: VerifyTimeStampToken's archive mode. The first value of unsigned
// attribute `attribute` of signer `signer` of `signed_data` (an archive time stamp) is appended
// as a new object to slot `signer`'s archive time stamps and checked against the selective
// archive imprint of that signer (the attribute itself left out, archive time stamps only when
// earlier): 7005 for another imprint, then its signature and TSA certificate (its chain left to
// ValidateTimeStampChain). A token that does not decode leaves the entry empty (the decoder's
// number); 6 for no such signer, slot or attribute.
LONG VerifyArchiveTimeStamp(CCryptoContext& engine,
                            const CAsnContentInfo<CAsnSignedData>& signed_data, DWORD flags,
                            LONG signer, LONG attribute, LONG* info);

}  // namespace vardec::timestamp
