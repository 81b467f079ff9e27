// The authenticated attributes of a signer as the engine keeps them, and the reads and checks
// of its ESS signing-certificate attributes and signing time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "crypto/engine/crypto_context.h"

namespace vardec::cms {
class SignedMessage;  // crypto/cms/signed_message.h
}

namespace vardec::validation {

// GetSignatureAuthAttrs: signer i's authenticated attributes (OID and DER values), or none.
std::optional<std::vector<AuthAttribute>> GetSignatureAuthAttrs(CCryptoContext& engine,
                                                                const cms::SignedMessage& message,
                                                                LONG i);
// CheckSigningCertificateAttr: 0 when every ESS signing-certificate attribute among `attrs`
// names `cert` by its hash; 1033 (no attributes), 3011 (no certificate), 1034 (no such
// attribute), 1035 (a hash differs), 1037 (one kind twice), 42 or a decoding number.
LONG CheckSigningCertificateAttr(CCryptoContext& engine,
                                 const std::optional<std::vector<AuthAttribute>>& attrs,
                                 const CertContextRef& cert);
// ReadSigningCertificateAttr: from the ESS attribute `oid` (.2.12 or .2.47) of `attrs`, by
// `kind`: 1 the certHash as grouped hex text, 2 the hash algorithm OID, 3 its number (into
// *number), 4 its name. 0, 1033, 1034, 42, 6 or a decoding number.
LONG ReadSigningCertificateAttr(CCryptoContext& engine,
                                const std::optional<std::vector<AuthAttribute>>& attrs,
                                const char* oid, SHORT kind, std::u16string* text, SHORT* number);
// ReadSigningTime: the signing-time attribute as local "Y-MM-DD hh:mm:ss". 0, 1033, 1036, 32,
// or 6 when it cannot be rendered.
LONG ReadSigningTime(CCryptoContext& engine, const std::optional<std::vector<AuthAttribute>>& attrs,
                     std::u16string* text);

}  // namespace vardec::validation
