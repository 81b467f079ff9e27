// The enumerations of the module's type library, defined once for every side: the action flags,
// certificate roles and the option sets of the configuration properties, with their names and
// values. Each value is a 32-bit constant in the type library; here each has the type of the
// engine field or parameter it is used with.
#pragma once

#include "platform/win_types.h"

// VdAction ("Seznam kryptografických akcí"): the action flags of the create and decode cores.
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
// The action flag vdToFile. Its name is also that of the enumeration of CfgToFile below, so in
// C++ the flag carries a suffix.
inline constexpr DWORD vdToFileAction = 0x400000;
inline constexpr DWORD vdFromFile = 0x800000;
inline constexpr DWORD vdSignatureDataAttach = 0x1000000;
inline constexpr DWORD vdSignatureDataDetach = 0x2000000;
inline constexpr DWORD vdTimeStamp = 0x4000000;
inline constexpr DWORD vdSignTSTInfo = 0x8000000;
inline constexpr DWORD vdDer = 0x10000000;

// VdAddSenderCertOptions ("Volby připojení certifikátů odesílatele"): the certificates that a
// signing operation puts into the message (its eAddCerts argument).
inline constexpr LONG vdAddCertNone = 0;
inline constexpr LONG vdAddCertSignature = 1;
inline constexpr LONG vdAddCertSignatureAndKeyExchange = 2;

// VdCertTypeOptions ("Seznam použitých certifikátů"): certificate roles, combined as bits.
inline constexpr DWORD vdCertNone = 0;
inline constexpr DWORD vdCertSenderSignature = 1;
inline constexpr DWORD vdCertSenderKeyExchange = 2;
inline constexpr DWORD vdCertReceiverKeyExchange = 4;
inline constexpr DWORD vdCertTimeStampSignature = 8;
inline constexpr DWORD vdCertSenderAuthentication = 16;
inline constexpr DWORD vdCertDefault = 32;  // added to a role: the role's persisted default
inline constexpr DWORD vdCertTimeStampingAuthority = 64;

// VdWarningDialogOptions ("Volby zobrazování upozorňovacího dialogu"), CfgWarningDlg.
inline constexpr LONG vdHideWarningDlg = 0;
inline constexpr LONG vdShowWarningDlg = 1;
inline constexpr LONG vdHideNoActions = 2;
inline constexpr LONG vdHideEncrypt = 4;

// VdSignOptions ("Volby vytváření podpisu"), CfgSign bits.
inline constexpr LONG vdCreateSignature = 0;
inline constexpr LONG vdCreateSignatureWithTimeStamp = 1;
inline constexpr LONG vdCreateSignatureWithCompleteValidationDataReferences = 2;
inline constexpr LONG vdCreateSignatureEXtendedLong = 4;
inline constexpr LONG vdCreateSignatureEXtendedType1 = 8;
inline constexpr LONG vdCreateSignatureEXtendedType2 = 16;
inline constexpr LONG vdCreateSignatureArchival = 32;
inline constexpr LONG
    vdCreateSignatureAddCompleteValidationDataReferencesToPreviousTimeStampSignature = 64;
inline constexpr LONG vdCreateSignatureAddEXtendedLongToPreviousTimeStampSignature = 128;
inline constexpr LONG vdCreateSignatureWithHashAlgorithmInSignatureAlgorithm = 256;

// VdTimeStampOptions ("Volby vytváření časového razítka"), CfgTimeStamp bits.
inline constexpr LONG vdCreateTimeStamp = 0;
inline constexpr LONG vdCreateTimeStampSignatureWithTimeStamp = 1;
inline constexpr LONG vdCreateTimeStampSignatureWithCompleteValidationDataReferences = 2;
inline constexpr LONG vdCreateTimeStampSignatureEXtendedLong = 4;
inline constexpr LONG vdCreateTimeStampSignatureEXtendedType1 = 8;
inline constexpr LONG vdCreateTimeStampSignatureEXtendedType2 = 16;
inline constexpr LONG vdCreateTimeStampSignatureArchival = 32;
inline constexpr LONG
    vdCreateTimeStampSignatureAddCompleteValidationDataReferencesToPreviousTimeStampSignature = 64;
inline constexpr LONG vdCreateTimeStampSignatureAddEXtendedLongToPreviousTimeStampSignature = 128;

// VdVerifyOptions ("Volby ověřování podpisu"), CfgVerify bits.
inline constexpr LONG vdVerifySignature = 0;
inline constexpr LONG vdVerifyCertChain = 1;
inline constexpr LONG vdVerifyCertChainAndRevocation = 2;
inline constexpr LONG vdVerifySigningCertificate = 4;
inline constexpr LONG vdVerifySignatureDlg = 8;
inline constexpr LONG vdVerifySignatureWithTimeStamp = 16;
inline constexpr LONG vdVerifySignatureWithCompleteValidationDataReferences = 32;
inline constexpr LONG vdVerifySignatureEXtendedLong = 64;
inline constexpr LONG vdVerifySignatureEXtendedType1 = 128;
inline constexpr LONG vdVerifySignatureEXtendedType2 = 256;
inline constexpr LONG vdVerifySignatureArchival = 512;

// VdVerifyTimeStampOptions ("Volby ověřování časového razítka"), CfgVerifyTimeStamp bits.
inline constexpr LONG vdVerifyTimeStamp = 0;
inline constexpr LONG vdVerifyTimeStampCertChain = 1;
inline constexpr LONG vdVerifyTimeStampCertChainAndRevocation = 2;
inline constexpr LONG vdVerifyTimeStampSigningCertificate = 4;
inline constexpr LONG vdVerifyTimeStampDlg = 8;
inline constexpr LONG vdVerifyTimeStampWithCompleteValidationDataReferences = 16;
inline constexpr LONG vdVerifyTimeStampEXtendedLong = 32;
inline constexpr LONG vdVerifyTimeStampNoCAndXLForLastArchiveTimeStamp = 64;

// VdLastTimeStamp ("Obsah posledního časového razítka"), CfgLastTimeStampNumber.
inline constexpr SHORT vdLastTimeStampDataOrSignature = 0;
inline constexpr SHORT vdLastTimeStampArchival = 1;

// VdHashAlgorithms ("Algoritmy výpočtu miniatury (hash)"): the hash numbers.
inline constexpr SHORT vdHashAlgMd2 = 1;
inline constexpr SHORT vdHashAlgMd4 = 2;
inline constexpr SHORT vdHashAlgMd5 = 3;
inline constexpr SHORT vdHashAlgSha1 = 4;
inline constexpr SHORT vdHashAlgSha224 = 5;
inline constexpr SHORT vdHashAlgSha256 = 6;
inline constexpr SHORT vdHashAlgSha384 = 7;
inline constexpr SHORT vdHashAlgSha512 = 8;

// VdContentEncryptionAlgorithms ("Algoritmy šifrování obsahu"): the content encryption numbers.
inline constexpr SHORT vdConEncAlgDes = 1;
inline constexpr SHORT vdConEncAlg3Des = 2;
inline constexpr SHORT vdConEncAlgRc2 = 3;
inline constexpr SHORT vdConEncAlgRc4 = 4;
inline constexpr SHORT vdConEncAlgAes128Cbc = 5;
inline constexpr SHORT vdConEncAlgAes192Cbc = 6;
inline constexpr SHORT vdConEncAlgAes256Cbc = 7;
inline constexpr SHORT vdConEncAlgAes128Wrap = 8;
inline constexpr SHORT vdConEncAlgAes192Wrap = 9;
inline constexpr SHORT vdConEncAlgAes256Wrap = 10;

// VdGuidForm ("Formát čísla GUID"), CreateGuid.
inline constexpr LONG vdRegUpper = 1;
inline constexpr LONG vdRegLower = 2;

// VdFileSeparator ("Příznak samostatného zpracování souborů a oddelovače výsledků"),
// CfgFileSeparator bits.
inline constexpr SHORT vdSeparateFileProcessing = 1;
inline constexpr SHORT vdResultSeparator = 2;

// vdToFile ("Příznak zápisu a načítání souborů"), CfgToFile bits.
inline constexpr SHORT vdFileDer = 1;
inline constexpr SHORT vdAddIntoPkcs7 = 2;
inline constexpr SHORT vdOverwrite = 4;

// VdGetFileNameDlg ("Příznak dialogového okna výběru souborů"), GetFileNameDlg flags.
inline constexpr LONG vdOpen = 0;
inline constexpr LONG vdSave = 1;
inline constexpr LONG vdAllowMultiselect = 2;
