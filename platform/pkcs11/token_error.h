// TokenError: the platform error code a PKCS#11 return value stands for, as a smart-card
// provider reports it (no card, wrong PIN, cancelled ...).
#pragma once

#include "platform/win_types.h"

namespace platform::pkcs11 {

// TokenError: 0 for CKR_OK; the provider's code for every other value (NTE_FAIL when no
// closer code exists).
DWORD TokenError(unsigned long rv);

}  // namespace platform::pkcs11
