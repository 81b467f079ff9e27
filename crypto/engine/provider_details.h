// ProviderDetailsOf: what the diagnostic log's provider dump says about the provider of a
// certificate's private key, gathered without a login or a prompt.
#pragma once

#include <optional>

#include "crypto/engine/diag_log.h"
#include "platform/crypt/cert_context.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace vardec {

// ProviderDetailsOf: the facts of `cert`'s key provider: its name, type and container from the
// key link, a token's module version and mechanisms, a software key's algorithm (that of the
// opened `key`, or of the certificate's public key). Without `key` the provider must be at hand
// as a context is opened without a login: the key file there and passing the platform's
// ownership and mode check, or the token's module loadable. nullopt with the last error
// CRYPT_E_NO_KEY_PROPERTY (no key link), NTE_BAD_KEYSET or NTE_PERM (the key file's check) or
// NTE_PROV_DLL_NOT_FOUND (the token's module).
std::optional<ProviderDetails> ProviderDetailsOf(const platform::crypt::CertContext& cert,
                                                 EVP_PKEY* key);

}  // namespace vardec
