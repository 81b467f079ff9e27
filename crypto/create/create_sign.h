// Hooks and helpers of the engine's signing members: the CAdES step that the time-stamp side
// installs, and whether an operation's output is DER.
#pragma once

#include <vector>

#include "crypto/engine/crypto_context.h"

namespace vardec {

// CadesStep: adds the CAdES attributes that `cfg_sign` asks for to the DER message *message
// (replaced on success). 0 or a message number; *error_info for the error record.
using CadesStep = LONG (*)(CCryptoContext& engine, std::vector<BYTE>* message, DWORD flags,
                           LONG cfg_sign, LONG* error_info);
// SetCadesStep: installs the step (null removes it). Without one, a CfgSign that asks for
// CAdES attributes makes signing fail with 6.
void SetCadesStep(CadesStep step);

// WantsDer: whether the result is DER: vdDer, or vdToFile while CfgToFile has vdFileDer.
bool WantsDer(const CCryptoContext& engine, DWORD flags);

}  // namespace vardec
