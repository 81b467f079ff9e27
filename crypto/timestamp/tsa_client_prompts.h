// The two branches of the time-stamp client that involve the user: a refused server
// certificate put to the user, and the client certificate the server asks for.
#pragma once

#include <string>

#include "crypto/engine/crypto_context.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/net/http_client.h"

namespace vardec::timestamp {

// AskAboutServerCertificate: shows the server certificate `refused` brought (its tls_failure
// kDate, kName or kIssuer) for `host` and asks whether to connect anyway. 0 when the user
// accepts; 12 when not; `unanswered` (the exchange's own number for the refused certificate)
// with the platform error ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION when no dialog could be
// shown: nobody refused, so it is no cancel.
LONG AskAboutServerCertificate(const platform::net::HttpResponse& refused,
                               const std::string& host, LONG unanswered);

// TakeClientCertificate: the certificate for a server that asks for one: the default
// sender-authentication certificate, else the user's choice from "MY" (then saved as that
// default), with its private key. 0; 3014 when there is none and none was chosen; 7500 with the
// platform's error when its key cannot be opened.
LONG TakeClientCertificate(CCryptoContext& engine, CertContextRef* cert,
                           platform::crypt::EvpPkeyPtr* key);

}  // namespace vardec::timestamp
