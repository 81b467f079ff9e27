// The message hash: a text or files digested, as hex or Base64 text.
#pragma once

#include "crypto/engine/crypto_context.h"
#include "platform/com/bstr.h"
#include "platform/win_types.h"

namespace vardec::create {

// ComputeMessageHash: the hash (VdHashAlgorithms `hash_number`) of a text or files as hex or,
// with vdEncode, Base64 text into *out (a new BSTR). The message number, also left in the
// engine's lastError.
LONG ComputeMessageHash(CCryptoContext& engine, BSTR input, LONG hash_number, BSTR* out,
                        DWORD flags);

}  // namespace vardec::create
