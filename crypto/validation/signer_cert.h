// FindSignerCert: the lookup of a signer's certificate without a signature check, shared by
// the verification, the information queries, the time-stamped chain and the time stamps' tokens.
#pragma once

#include "crypto/cms/signed_message.h"
#include "crypto/engine/crypto_context.h"

namespace vardec::validation {

// FindSignerCert: signer i's certificate, named by issuer and serial number or by subject key
// identifier, from the message's store, the current slot's validation store, "AddressBook", "MY"
// and memoryStore (in this order); null with *number 23 (no such signer or an unreadable sid)
// or 4003 (not found).
CertContextRef FindSignerCert(CCryptoContext& engine, const cms::SignedMessage& message, int i,
                              LONG* number);

}  // namespace vardec::validation
