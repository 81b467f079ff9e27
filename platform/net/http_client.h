// The system's one HTTP(S) client: a POST or GET with headers, a total time-out and a cancel
// hook; redirects are never followed and the answer is read completely, up to a size bound of
// the caller's. TLS peers and host names are always verified against the "ROOT" store, and a
// failed verification is classified.
#pragma once

#include <openssl/evp.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform::net {

enum class HttpMethod { kGet, kPost };

// kDefaultMaxBodyBytes: the body bound of a request that names none of its own.
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{16} << 20;

// TlsFailure: why the server's certificate was refused, for callers that tell the user.
enum class TlsFailure {
  kNone,    // no TLS failure
  kDate,    // a certificate of the chain has expired or is not yet valid
  kName,    // the certificate is not for the host name of the URL
  kIssuer,  // no trust anchor of "ROOT" vouches for the chain
  kOther,   // any other failure of the TLS handshake or verification
};

// HttpOutcome: how a request ended.
enum class HttpOutcome {
  kAnswered,    // a whole response arrived; its status may be anything (a 302 is not followed)
  kNoAnswer,    // no whole response: the connection failed or closed, TLS failed, time-out
  kCancelled,   // the cancel hook asked to stop
  kTooLarge,    // the body would pass max_body_bytes: the transfer was stopped, nothing kept
  kNotStarted,  // the request could not be made (malformed URL, unsupported scheme, memory)
};

struct HttpRequest {
  HttpMethod method = HttpMethod::kGet;
  std::string url;                   // http:// or https://
  std::vector<std::string> headers;  // "Name: value" lines added to the request
  std::string user_agent;            // empty: none sent
  std::string body;                  // the bytes of a POST
  bool http_1_0 = false;             // send as HTTP/1.0 (peers of that protocol version)
  // An answer without a status line (HTTP/0.9) counts as kAnswered with status 0, for callers
  // that report it as such; otherwise the exchange fails without an answer.
  bool answer_without_status_line = false;
  // The whole exchange, from connecting to the last byte; zero or less: no limit.
  std::chrono::milliseconds timeout{0};
  // The most body bytes the answer may have: one whose Content-Length says more is refused
  // before its body is read, one that grows past it (chunked, or read to the connection's end)
  // is stopped as the bytes arrive. Either ends with kTooLarge.
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
  // Polled while the request runs (about once a second when idle, from the calling thread);
  // true ends it with kCancelled. May be empty.
  std::function<bool()> cancelled;
  // A server-certificate problem the user accepted for this request: verification passes over
  // failures of this class (kDate, kName or kIssuer) for the certificate `accepted_certificate`
  // (DER) only. kNone: nothing is accepted.
  TlsFailure accepted_failure = TlsFailure::kNone;
  std::vector<unsigned char> accepted_certificate;
  // The client certificate (DER) and its key, presented when the server asks for one; the key
  // is the caller's and must outlive the call. Empty / null: none is presented.
  std::vector<unsigned char> client_certificate;
  EVP_PKEY* client_key = nullptr;
};

struct HttpResponse {
  HttpOutcome outcome = HttpOutcome::kNotStarted;
  long status = 0;            // the HTTP status when kAnswered or kTooLarge; 0: no status line
  std::string body;           // the whole answer body when kAnswered
  long long content_length = -1;  // the answer's Content-Length, -1 when it had none
  bool timed_out = false;     // kNoAnswer because the time-out passed
  TlsFailure tls_failure = TlsFailure::kNone;  // kNoAnswer because TLS failed
  std::string error;          // the client's text of the failure, empty when kAnswered
  // The certificate (DER) the server presented when tls_failure is kDate, kName or kIssuer.
  std::vector<unsigned char> server_certificate;
  // The server asked for a client certificate and none was presented (kNoAnswer follows when
  // the server insists).
  bool client_certificate_requested = false;
};

// PerformHttpRequest: runs `request` on the calling thread and returns how it ended; never
// throws for network failures (only std::bad_alloc can escape).
HttpResponse PerformHttpRequest(const HttpRequest& request);

}  // namespace platform::net
