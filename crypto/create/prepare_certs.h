// Certificate preparation of a create operation: the certificates each role needs, from the
// previous operation, the stored defaults or the user, then the confirmation dialog.
#pragma once

#include <functional>
#include <string>

#include "crypto/engine/crypto_context.h"
#include "platform/win_types.h"

namespace vardec::create {

// PrepareOperationCerts: makes the operation's certificates present and lets the user confirm;
// `preview` puts the text the confirmation shows into its argument and gives 0 or the number
// that ends the operation; it is called only when the confirmation is shown. 0 or a message
// number.
LONG PrepareOperationCerts(CCryptoContext& engine, LONG add_certs, DWORD flags, DWORD can_change,
                           const std::function<LONG(std::string*)>& preview);

// CountValidSigningCerts: the certificates of `store` usable for a sender signature: -1 without
// store, 0, 1 (a reference in *out) or 2 (more than one).
LONG CountValidSigningCerts(const CertStoreRef& store, CertContextRef* out);

}  // namespace vardec::create
