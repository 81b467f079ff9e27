// The time-stamp operations of the members: obtaining a token over the last message and checking
// a given token against data. The module's face hands them to the create and decode cores as
// their handlers for vdTimeStamp.
#pragma once

#include <span>
#include <vector>

#include "crypto/engine/crypto_context.h"
#include "platform/com/bstr.h"

class CAsnSignedData;  // asn1/asn_signed_data.h
template <class T>
class CAsnContentInfo;

namespace vardec::timestamp {

// AddCadesAttributesFn: the signing side's CAdES step, which extends the DER signed message
// *message (replaced on success) by the attributes `options` select. 0 or a message number.
using AddCadesAttributesFn = LONG (*)(CCryptoContext& engine, std::vector<BYTE>* message,
                                      DWORD flags, LONG options, LONG* error_info);

// TimeStampRequest: what one result of a TimeStamp... member hands to RunTimeStampOperation.
struct TimeStampRequest {
  DWORD flags = 0;
  bool der_result = false;  // DER out (vdToFile with vdFileDer), else Base64 text
  BSTR data = nullptr;      // the detached members' last argument: data or data files
  bool first_result = true; // the operation's first result: no list of data files is pending
  AddCadesAttributesFn add_cades = nullptr;  // none: CfgTimeStamp other than 0 is 6
};

// RunTimeStampOperation: one result of a TimeStamp... member over the last message (the
// prepared input) into *result (empty on entry, else 6), as DER or as Base64 text with its
// terminating zero. With CfgTimeStamp 0 a token from the TSA, kept in the current slot's
// signature time stamp; otherwise the input (a signed message, decoded from Base64 or PEM
// unless the input files are DER) extended by the CAdES attributes CfgTimeStamp selects. The
// detached members leave their detached content in the last message (PrepareDetachedContent).
// 0 or a message number.
LONG RunTimeStampOperation(CCryptoContext& engine, const TimeStampRequest& request,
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
