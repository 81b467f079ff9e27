// The create operation: the one routine behind every operation that produces a message (encode,
// sign, encrypt, sign and encrypt, time stamp), for a text or files, to a result string or to
// files.
#pragma once

#include "crypto/engine/crypto_context.h"
#include "platform/com/bstr.h"
#include "platform/win_types.h"

namespace vardec::create {

// RunCreateOperation: every create operation by the VdAction mask `flags`; the result BSTR goes
// to *output (a new string), or with vdToFile *output names the output files. Outputs are DER,
// or Base64 text. Returns the message number, also left in the engine's lastError.
LONG RunCreateOperation(CCryptoContext& engine, BSTR input, BSTR* output, LONG add_certs,
                        DWORD flags, DWORD can_change, BSTR data);

// ClearSignatureResults: every slot keeps its certificate and store and loses its results.
void ClearSignatureResults(CCryptoContext& engine);

}  // namespace vardec::create
