// The chain of one signer as the validation data are built from it: the signer's certificate
// judged at the generation time of its signature time stamp, with revocation always checked.
#pragma once

#include "crypto/cms/signed_message.h"
#include "crypto/engine/crypto_context.h"
#include "platform/crypt/chain_engine.h"
#include "platform/win_types.h"

namespace vardec::cades {

// CheckTimeStampedChain: signer `i` of `message` (slot i's signingCert when its sid names it,
// else the message's certificate it names), judged by the engine's chain check for added
// validation data at the genTime of its signature time stamp: slot i's when `stamped_now` (it
// was added in this run), else the first one of its unsigned attributes that reads, which then
// becomes slot i's. The chain and the CRL that settled the
// signer's status go to *chain and *crl. 0 or the chain's number with *info; 4003 without the
// certificate, 7001 without the time stamp, the token's number when its time does not read.
LONG CheckTimeStampedChain(CCryptoContext& engine, const cms::SignedMessage& message, DWORD i,
                           bool stamped_now, LONG* info, platform::crypt::CertChain* chain,
                           CrlContextRef* crl);

}  // namespace vardec::cades
