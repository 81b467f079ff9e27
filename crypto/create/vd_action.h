// VdAction: the action flags that choose and modify what the create core does, and the
// configuration bits it reads (CfgWarningDlg, CfgFileSeparator).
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
inline constexpr DWORD vdToFileAction = 0x400000;  // the action flag vdToFile
inline constexpr DWORD vdTimeStamp = 0x4000000;
inline constexpr DWORD vdSignTSTInfo = 0x8000000;
inline constexpr DWORD vdDer = 0x10000000;

// The bits that choose the operation; the others only modify it.
inline constexpr DWORD kCreateOperationMask = 0xFF300047;

// CfgWarningDlg (VdWarningDialogOptions).
inline constexpr LONG vdHideWarningDlg = 0;
inline constexpr LONG vdShowWarningDlg = 1;
inline constexpr LONG vdHideNoActions = 2;
inline constexpr LONG vdHideEncrypt = 4;

// CfgFileSeparator bit that wraps each text result in armour lines.
inline constexpr SHORT vdResultSeparator = 2;
