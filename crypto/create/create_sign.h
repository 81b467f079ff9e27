// Seams and helpers of the engine's signing members: the CAdES step that the time-stamp side
// registers, and whether an operation's output is DER.
#pragma once

#include <vector>

#include "crypto/engine/crypto_context.h"
#include "crypto/engine/handler_registry.h"
#include "crypto/engine/vd_action.h"

namespace vardec {

// CadesStep: adds the CAdES attributes that `cfg_sign` asks for to the DER message *message
// (replaced on success). 0 or a message number; *error_info for the error record.
using CadesStep = LONG (*)(CCryptoContext& engine, std::vector<BYTE>* message, DWORD flags,
                           LONG cfg_sign, LONG* error_info);
// CadesSteps: where the CAdES step is registered, under kCadesStepKey. Without one, a CfgSign that
// asks for CAdES attributes makes signing fail with 6.
HandlerRegistry<CadesStep>& CadesSteps();
// kCadesStepKey: the step that completes a signature the create side has made.
inline constexpr DWORD kCadesStepKey = vdSign;

// WantsDer: whether the result is DER: vdDer, or vdToFile while CfgToFile has vdFileDer.
bool WantsDer(const CCryptoContext& engine, DWORD flags);

// RefineSignNumber: the number a signing failure `number` gets from the platform's last error
// (a cancelled PIN prompt 12, a missing key 501 ...); `number` when the error says nothing more.
LONG RefineSignNumber(LONG number);

}  // namespace vardec
