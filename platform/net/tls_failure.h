// Classification of a failed TLS connection from the client's result and the verifier's code.
#pragma once

#include <curl/curl.h>

#include "platform/net/http_client.h"

namespace platform::net {

// ClassifyTlsFailure: the class of a transfer that ended with `code` after the certificate
// verifier gave `verify_result` (an X509_V_ERR_* value, X509_V_OK when the chain passed);
// kNone when `code` is no TLS failure. A chain that passed yet failed verification failed on
// the host name, which the client checks itself after the chain.
TlsFailure ClassifyTlsFailure(CURLcode code, long verify_result);

// ClassifyVerifyError: the class of one error the certificate verifier reports (X509_V_ERR_*,
// the host-name mismatch included); kNone for X509_V_OK.
TlsFailure ClassifyVerifyError(long error);

}  // namespace platform::net
