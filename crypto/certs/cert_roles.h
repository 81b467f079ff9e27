// The one rule that decides whether a certificate may serve in a role (VdCertTypeOptions).
#pragma once

#include "crypto/engine/vd_enums.h"
#include "platform/crypt/cert_context.h"
#include "platform/win_types.h"

// The roles that need a private key.
inline constexpr DWORD kRolesNeedingKey =
    vdCertSenderSignature | vdCertSenderKeyExchange | vdCertSenderAuthentication;

// IsCertUsableForRole: true when `cert` is given, now lies within its validity period, and, for
// a role with any of the bits 1, 2, 16, it is linked to a private key (a key link naming a
// container).
bool IsCertUsableForRole(const platform::crypt::CertContext* cert, DWORD role);

// CertTimeCheck: -1 before NotBefore, 0 within the validity period, 1 after NotAfter, and 2
// when the times cannot be read.
int CertTimeCheck(const platform::crypt::CertContext* cert);
