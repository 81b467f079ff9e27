// CAdES unsigned attributes added to the signers of a signed message: the signature time stamp
// (T), the validation references (C) and values (XL) and the archive time stamp (A), each put
// in through the signed-message layer's edits so every other byte of the message stays as it was.
#pragma once

#include <vector>

#include "asn1/asn_signed_data.h"
#include "crypto/engine/crypto_context.h"
#include "platform/win_types.h"

namespace vardec::cades {

// AddCadesAttributes: `message` (DER, `length` bytes) with the attributes that `options`
// (VdSignOptions / VdTimeStampOptions bits) ask for added to every signer, into *result. Options
// 0: 0 at once, *result untouched. 0; 23 unreadable message or refused edit; 1016 no signer;
// the numbers of the exchanges with *info 1512 (T) or 1513 (A); those of the signer's chain
// (CheckTimeStampedChain) and the validation data with *info 1511 (C, XL); those of
// AddValidationDataToPreviousTimeStamp (A with 64 or 128); when signing (vdSign) with CfgSign's
// T and A, each signer's time stamps are validated after its archive stamp (the numbers of
// ValidateTimeStampChain).
LONG AddCadesAttributes(CCryptoContext& engine, const BYTE* message, DWORD length, DWORD flags,
                        LONG options, std::vector<BYTE>* result, LONG* info);

// AddSignatureTimeStamp: signer `i` of *message gets a .2.14 attribute whose token stamps the
// hash (CfgTimeStampHashAlgorithmNumber) of its signature value; the token stays in slot i's
// signatureTimeStamp. *message is replaced on success. 0, 23, or the exchange's number.
LONG AddSignatureTimeStamp(CCryptoContext& engine, std::vector<BYTE>* message, DWORD flags, DWORD i,
                           LONG* info);

// AddArchiveTimeStamp: signer `i` of *message gets a .2.48 attribute whose token stamps the
// archive imprint of `decoded` (the message as it was before any archive stamp of this run);
// the token is appended to slot i's archive list. 0, 23, or the imprint's or exchange's number.
LONG AddArchiveTimeStamp(CCryptoContext& engine, std::vector<BYTE>* message,
                         const CAsnContentInfo<CAsnSignedData>& decoded, DWORD flags, DWORD i,
                         LONG* info);

// ReleaseArchivalTimeStamps: deletes every archive time stamp of `slot`; currentArchival 0.
void ReleaseArchivalTimeStamps(CSignatureSlot& slot);

}  // namespace vardec::cades
