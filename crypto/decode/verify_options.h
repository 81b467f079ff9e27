// The option bits of CfgVerify (VdVerifyOptions) and CfgVerifyTimeStamp
// (VdVerifyTimeStampOptions) that the decode side tests, and the VdCertTypeOptions bits.
#pragma once

#include "platform/win_types.h"

// Zero sets no bit, so CfgVerify equal to it alone asks for none of the checks below, leaving only
// the signature value.
inline constexpr LONG vdVerifySignature = 0;
inline constexpr LONG vdVerifyCertChain = 1;
inline constexpr LONG vdVerifyCertChainAndRevocation = 2;
inline constexpr LONG vdVerifySigningCertificate = 4;
inline constexpr LONG vdVerifySignatureDlg = 8;
inline constexpr LONG vdVerifySignatureWithTimeStamp = 16;
inline constexpr LONG vdVerifySignatureWithCompleteValidationDataReferences = 32;
inline constexpr LONG vdVerifySignatureEXtendedLong = 64;
inline constexpr LONG vdVerifySignatureArchival = 512;

// CfgVerifyTimeStamp bits, a set of their own: 16 and 32 here mean other things than the same bits
// in CfgVerify.
inline constexpr LONG vdVerifyTimeStampCertChainAndRevocation = 2;
inline constexpr LONG vdVerifyTimeStampWithCompleteValidationDataReferences = 16;
inline constexpr LONG vdVerifyTimeStampEXtendedLong = 32;

// Single bits, so certificate roles can be combined.
inline constexpr LONG vdCertSenderSignature = 1;
inline constexpr LONG vdCertSenderKeyExchange = 2;
inline constexpr LONG vdCertReceiverKeyExchange = 4;
inline constexpr LONG vdCertTimeStampSignature = 8;
