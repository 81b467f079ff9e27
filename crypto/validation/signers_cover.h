// SignersCover: whether the signers of a message signed a given content, by their messageDigest
// or, without signed attributes, by their value.
#pragma once

#include "crypto/cms/signed_message.h"
#include "crypto/engine/crypto_context.h"

namespace vardec::validation {

// SignersCover: whether every signer of `existing` signed `content`. A signer with signed
// attributes does when its messageDigest is the digest of `content` with its own algorithm
// (each algorithm's digest made once; one the module cannot compute covers nothing). A signer
// without them signed the content itself, which only its value shows: that value must verify
// over `content` with its certificate, found as verification finds it (the file's own
// certificates, then the engine's stores); a certificate found nowhere covers nothing. The
// platform's last error is left cleared: a false is the caller's refusal to give.
bool SignersCover(CCryptoContext& engine, const cms::SignedMessage& existing, cms::Bytes content);

}  // namespace vardec::validation
