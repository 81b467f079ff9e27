// The create side's encryption: an enveloped message for every receiver certificate.
#pragma once

#include <vector>

#include "crypto/engine/crypto_context.h"
#include "platform/win_types.h"

namespace vardec::create {

// EncryptForRecipients: an enveloped message of the `length` bytes at `data` for every receiver
// certificate into *out, DER or Base64 text (its terminating zero counted) as the flags ask. 0
// or a message number; *out must be empty on entry (else 6) and is empty on failure.
LONG EncryptForRecipients(CCryptoContext& engine, const BYTE* data, DWORD length,
                          std::vector<BYTE>* out, DWORD flags);

}  // namespace vardec::create
