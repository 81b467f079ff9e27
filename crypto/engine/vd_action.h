// VdAction: the action flags that choose and modify what the create and decode cores do, and
// the configuration bits the create core reads with them (CfgWarningDlg, CfgFileSeparator).
#pragma once

#include "platform/win_types.h"

inline constexpr DWORD vdEncode = 0x1;
inline constexpr DWORD vdSign = 0x2;
inline constexpr DWORD vdEncrypt = 0x4;
inline constexpr DWORD vdDetached = 0x8;
inline constexpr DWORD vdAuthenticate = 0x10;
inline constexpr DWORD vdFile = 0x20;
inline constexpr DWORD vdMessage = 0x40;
inline constexpr DWORD vdUseLastCerts = 0x80;
// The information queries of a signed message (with vdSign and vdMessage).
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
// The message type and OID queries (with vdMessage).
inline constexpr DWORD vdMessageType = 0x100000;
inline constexpr DWORD vdMessageOID = 0x200000;
inline constexpr DWORD vdToFileAction = 0x400000;  // the action flag vdToFile
inline constexpr DWORD vdFromFile = 0x800000;
inline constexpr DWORD vdSignatureDataAttach = 0x1000000;
inline constexpr DWORD vdSignatureDataDetach = 0x2000000;
inline constexpr DWORD vdTimeStamp = 0x4000000;
inline constexpr DWORD vdSignTSTInfo = 0x8000000;
inline constexpr DWORD vdDer = 0x10000000;

// The bits that choose the operation (in both cores); the others only modify it.
inline constexpr DWORD kOperationMask = 0xFF300047;
// The bits that choose an information query.
inline constexpr DWORD kQueryMask = 0xFCFFFF00;

// CfgWarningDlg (VdWarningDialogOptions).
inline constexpr LONG vdHideWarningDlg = 0;
inline constexpr LONG vdShowWarningDlg = 1;
inline constexpr LONG vdHideNoActions = 2;
inline constexpr LONG vdHideEncrypt = 4;

// CfgFileSeparator bit that wraps each text result in armour lines.
inline constexpr SHORT vdResultSeparator = 2;
