// LinkCardCertificates: the certificates of a card provider's containers, each linked to its
// key on the card, in a memory store (the selection's enumeration).
#pragma once

#include <string>

#include "crypto/engine/engine_handles.h"
#include "platform/win_types.h"

namespace vardec::csp {

// LinkCardCertificates: opens the token of card provider `name` (kind 1 or 2) without a login
// and links the certificate of every container into *store (a new memory store, made on the
// first certificate). 0 when one certificate at least was linked; 5004 when none; 5003 with no
// reader (slot); 12 when the user cancelled; 4000 when no store can be made; 5002 (kind 1) or
// 5006 (kind 2) for an unusable provider or any other failure.
LONG LinkCardCertificates(const std::string& name, SHORT kind, CertStoreRef* store);

// ProviderFailureNumber: the number of a failed enumeration by the platform's last error `code`
// (SCARD_E_NO_READERS_AVAILABLE 5003, SCARD_W_CANCELLED_BY_USER 12), else `otherwise`.
LONG ProviderFailureNumber(DWORD code, LONG otherwise);

}  // namespace vardec::csp
