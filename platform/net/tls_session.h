// The TLS side of one request: the library's context prepared before each handshake (the host
// name checked by the verifier, an accepted server-certificate problem, the client certificate)
// and what the handshakes learnt (the refused server certificate, a client-certificate request).
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

#include "platform/net/http_client.h"

namespace platform::net {

// TlsSession: one request's TLS settings and findings. The settings point into the request,
// which outlives the transfer.
struct TlsSession {
  explicit TlsSession(const HttpRequest& request);

  std::string host;  // of the URL: the name or address the server's certificate must be for
  const HttpRequest& request;
  std::vector<unsigned char> refused_certificate;  // the server's certificate, when refused
  bool client_certificate_requested = false;
  bool prepared = false;  // the context was prepared (a TLS connection was made)
  bool failed = false;    // preparing the context failed: the handshake was stopped
};

// PrepareTlsContext: the client's CURLOPT_SSL_CTX_FUNCTION; `session` is the TlsSession. Installs
// the verifier's host check and callback, and the client certificate or the callback that
// notes the server's request for one. CURLE_OK, or CURLE_SSL_CERTPROBLEM when the client
// certificate cannot be used (nothing is sent then).
CURLcode PrepareTlsContext(CURL* curl, void* ssl_ctx, void* session);

}  // namespace platform::net
