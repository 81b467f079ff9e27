// A test helper that sets up the signing user as a deployment does: the crypto module's
// confirmation dialog off (the signer itself: crypt_testing::AddTestSignerToMy).
#pragma once

#include "platform/crypt/testing/test_signer.h"

namespace tarvelo::testing {
// SwitchOffSigningConfirmation: CfgWarningDlg 0 in the built crypto module this process loads
// through COM (the same module file, so the same engine).
void SwitchOffSigningConfirmation();

}  // namespace tarvelo::testing
