// Test helpers that set up the signing user as a deployment does: the test PKI's signing
// certificate with its unprotected key in "MY", and the crypto module's confirmation dialog off.
#pragma once

namespace tarvelo::testing {

// AddTestSignerToMy: the test PKI's "sign" certificate with its key (no passphrase) in "MY".
void AddTestSignerToMy();
// SwitchOffSigningConfirmation: CfgWarningDlg 0 in the built crypto module this process loads
// through COM (the same module file, so the same engine).
void SwitchOffSigningConfirmation();

}  // namespace tarvelo::testing
