// Certificate roles (VdCertTypeOptions) and the one rule that decides whether a certificate may
// serve in a role.
#pragma once

#include "platform/crypt/cert_context.h"
#include "platform/win_types.h"

// VdCertTypeOptions.
inline constexpr DWORD vdCertNone = 0;
inline constexpr DWORD vdCertSenderSignature = 1;
inline constexpr DWORD vdCertSenderKeyExchange = 2;
inline constexpr DWORD vdCertReceiverKeyExchange = 4;
inline constexpr DWORD vdCertTimeStampSignature = 8;
inline constexpr DWORD vdCertSenderAuthentication = 16;
inline constexpr DWORD vdCertDefault = 32;
inline constexpr DWORD vdCertTimeStampingAuthority = 64;

// The roles that need a private key.
inline constexpr DWORD kRolesNeedingKey = 0x13;

// IsCertUsableForRole: true when `cert` is given, now lies within its validity period, and, for
// a role with any of the bits 1, 2, 16, it is linked to a private key (a key link naming a
// container).
bool IsCertUsableForRole(const platform::crypt::CertContext* cert, DWORD role);

// CertTimeCheck: -1 before NotBefore, 0 within the validity period, 1 after NotAfter, and 2
// when the times cannot be read.
int CertTimeCheck(const platform::crypt::CertContext* cert);
