// The chain of a signer's certificate at the time its signature time stamp proves.
#pragma once

#include "crypto/engine/crypto_context.h"
#include "platform/crypt/chain_engine.h"

namespace vardec::cms {
class SignedMessage;  // crypto/cms/signed_message.h
}

namespace vardec::validation {

// CheckTimeStampedChain: signer i's certificate (looked up in `message` when slot i has
// none) checked in mode 2 at the genTime of its signature time stamp (read from `message`
// when slot i has none), which becomes validationTime; the chain and the CRL go to the caller
// when asked for. 0 or the chain's number; 7001 without a signature time stamp, 7003 for its
// unreadable time, 4003 or 23 from the lookup, 6 for a slot index out of range. `flags` is
// not used.
LONG CheckTimeStampedChain(CCryptoContext& engine, const cms::SignedMessage& message, DWORD flags,
                           LONG i, LONG* info, platform::crypt::CertChain* chain_out = nullptr,
                           CrlContextRef* crl_out = nullptr);

}  // namespace vardec::validation
