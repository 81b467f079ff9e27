// Signature verification on the engine: every signer of a signed message, and the steps it takes
// per signer.
#pragma once

#include <vector>

#include "crypto/engine/crypto_context.h"

namespace vardec::cms {
class SignedMessage;   // crypto/cms/signed_message.h
struct ContentDigest;  // crypto/cms/signer_verify.h
}  // namespace vardec::cms

namespace vardec::decode {

// VerifySignedMessage: verifies every signer of the DER signed message `bytes`; with
// vdDetached in `flags` lastMessage holds the signed data, else the message's content is put
// there. 0 or the first failing signer's number (its info in *info); *early_failure stays
// true when the message failed before the signer loop. Each signer's outcome is in its slot.
// `content_digests` (when given) are digests of the data computed ahead, which a signer
// takes when one is of its algorithm over exactly lastMessage.
LONG VerifySignedMessage(CCryptoContext& engine, DWORD flags, const BYTE* bytes, DWORD length,
                         LONG* info, bool* early_failure,
                         const std::vector<cms::ContentDigest>* content_digests = nullptr);
// GetVerifiedSignatureCert: signer i's certificate from the message's store or the engine's
// stores, its signature value checked over lastMessage (with `content_digests` as above);
// null with 4003 when none is found, the certificate with 1000 when the value does not verify.
CertContextRef GetVerifiedSignatureCert(
    CCryptoContext& engine, const cms::SignedMessage& message, LONG i, LONG* number,
    const std::vector<cms::ContentDigest>* content_digests = nullptr);
// GetSignatureHashNumber: the VdHashAlgorithms number of signer i's digest algorithm, 0 when
// it cannot be read or has no number.
SHORT GetSignatureHashNumber(CCryptoContext& engine, const cms::SignedMessage& message, LONG i);
// RecordSignatureError: stores signer *i's outcome in its slot; true (with a new slot) when
// another signer follows.
bool RecordSignatureError(CCryptoContext& engine, DWORD flags, LONG number, LONG info,
                          LONG* first_number, LONG* first_info, LONG count, LONG* i);
// FindSenderKeyExchangeCert: senderKeyExchangeCert from the message's certificates; 0, 3023
// (none in the message) or 23.
LONG FindSenderKeyExchangeCert(CCryptoContext& engine, const cms::SignedMessage& message);

}  // namespace vardec::decode
