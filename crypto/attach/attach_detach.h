// Attaching data to a detached signature and taking it out of a signed message: the decode
// core's handlers of vdSignatureDataAttach and vdSignatureDataDetach, which call
// CCryptoContext::AttachDetachSignedData (declared with the engine, defined here).
#pragma once

#include "crypto/decode/decode_core.h"

namespace vardec {

// AttachDetachStep: the decode core's handler of both operations: AttachDetachSignedData with
// the step's input, flags, destination and text result.
LONG AttachDetachStep(CCryptoContext& engine, DecodeStep& step);

}  // namespace vardec
