// The VdAction bits that only the decode side reads: the information queries, the message type
// and OID queries, reading from a file, and attach / detach.
#pragma once

#include "platform/win_types.h"

inline constexpr DWORD vdCertCount = 0x100;
inline constexpr DWORD vdSenderSignatureCount = 0x200;
inline constexpr DWORD vdSenderSignature = 0x400;
inline constexpr DWORD vdSenderSignatureHashAlgorithm = 0x800;
inline constexpr DWORD vdSenderSignatureHashEncryptionAlgorithm = 0x1000;
inline constexpr DWORD vdSenderSignatureCert = 0x2000;
inline constexpr DWORD vdSenderKeyExchangeCert = 0x4000;
inline constexpr DWORD vdSenderSignatureCertSN = 0x8000;
inline constexpr DWORD vdSenderSignatureCertIssuerCN = 0x10000;
inline constexpr DWORD vdSenderSignatureCertIssuerStrSimple = 0x20000;
inline constexpr DWORD vdSenderSignatureCertIssuerStrOID = 0x40000;
inline constexpr DWORD vdSenderSignatureCertIssuerStrX500 = 0x80000;
inline constexpr DWORD vdMessageType = 0x100000;
inline constexpr DWORD vdMessageOID = 0x200000;
inline constexpr DWORD vdFromFile = 0x800000;
inline constexpr DWORD vdSignatureDataAttach = 0x1000000;
inline constexpr DWORD vdSignatureDataDetach = 0x2000000;

// The bits that choose the operation, and those that choose an information query.
inline constexpr DWORD kDecodeDispatchMask = 0xFF300047;
inline constexpr DWORD kDecodeQueryMask = 0xFCFFFF00;
