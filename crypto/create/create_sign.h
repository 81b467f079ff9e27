// Seams and helpers of the engine's signing members: the CAdES step that the time-stamp side
// registers, and whether an operation's output is DER.
#pragma once

#include <vector>

#include "crypto/create/byte_writer.h"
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

// NeedsCadesStep: whether CfgSign asks for attributes that the CAdES step adds after signing.
bool NeedsCadesStep(const CCryptoContext& engine);

// StreamSignedMessage: the new DER signed message of `length` bytes signed with `info` handed to
// `writer` in pieces as it is encoded, the content straight from `data`; for results that no
// CAdES step changes. Every signature is made before the first byte goes out. 0 or a message
// number as EncodeSignedMessage's; 20 when the writer refuses.
LONG StreamSignedMessage(CCryptoContext& engine, const BYTE* data, DWORD length,
                         CSignedEncodeInfo& info, DWORD flags, const ByteWriter& writer);

// WantsDer: whether the result is DER: vdDer, or vdToFile while CfgToFile has vdFileDer.
bool WantsDer(const CCryptoContext& engine, DWORD flags);

// RefineSignNumber: the number a signing failure `number` gets from the platform's last error
// (a cancelled PIN prompt 12, a missing key 501 ...); `number` when the error says nothing more.
LONG RefineSignNumber(LONG number);

}  // namespace vardec
