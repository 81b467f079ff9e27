// The time-stamp client: the request to the TSA over the platform's HTTP client (HTTP/1.0
// POST, application/timestamp-query), the answer read whole and checked against the request.
// A refused server certificate is put to the user and a client certificate is presented when
// the server asks, each branch once per exchange; all attempts draw from the call's network
// budget.
#include <chrono>
#include <string>

#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/network_deadline.h"
#include "crypto/timestamp/time_stamp.h"
#include "crypto/timestamp/tsa_client_prompts.h"
#include "platform/net/http_client.h"

namespace {

// The answer is read up to its Content-Length; more than this is no time-stamp response.
constexpr long long kMaxResponse = 1 << 20;

bool UserMayAccept(const platform::net::HttpResponse& answer) {
  using platform::net::TlsFailure;
  return (answer.tls_failure == TlsFailure::kDate || answer.tls_failure == TlsFailure::kName ||
          answer.tls_failure == TlsFailure::kIssuer) &&
         !answer.server_certificate.empty();
}

// FailureNumber: the message number of an exchange that brought no whole answer (after the
// user's branches, or when they do not apply).
LONG FailureNumber(const platform::net::HttpResponse& answer) {
  using platform::net::TlsFailure;
  switch (answer.tls_failure) {
    case TlsFailure::kDate:
      return kMsgCertExpired;
    case TlsFailure::kIssuer:
      return kMsgUntrustedRoot;
    case TlsFailure::kName:
    case TlsFailure::kOther:
      return kMsgSecureChannelError;
    case TlsFailure::kNone:
      break;
  }
  return kMsgHttpError;
}

}  // namespace

LONG CTimeStamp::RequestTimeStamp(CCryptoContext& engine, IAsnHash& hash, bool skip,
                                  DWORD flags, LONG* info) {
  *info = 0;
  Reset();
  CTsaSettings settings;
  if (LONG e = settings.LoadTsaSettings()) return e;
  if (DWORD e = request.Encode(1, hash, settings.policy ? settings.policy->c_str() : nullptr, true))
    return static_cast<LONG>(e);

  platform::net::HttpRequest post;
  post.method = platform::net::HttpMethod::kPost;
  post.url = settings.url;
  post.http_1_0 = true;
  post.answer_without_status_line = true;  // told apart from a failed exchange (7501)
  post.user_agent = settings.userAgent;
  post.headers = {"Content-Type: application/timestamp-query"};
  post.body.assign(reinterpret_cast<const char*>(request.data), request.length);
  post.max_body_bytes = static_cast<std::size_t>(kMaxResponse);  // stopped as it arrives
  // The attempts of one exchange, and every other exchange of the same call (a signature and
  // an archive time stamp per signer), draw from the call's one network budget (the exchange's
  // own when no call holds one); the user's time in a dialogue between attempts is not counted.
  const vardec::NetworkCallScope budget;
  // Each branch runs once: the accepted problem covers its class and that certificate alone,
  // so a further problem of the retry (or another certificate) is a failure, not a new prompt.
  bool asked = false;
  CertContextRef client_cert;
  platform::crypt::EvpPkeyPtr client_key;
  platform::net::HttpResponse answer;
  for (;;) {
    // An attempt with nothing left fails as a timed-out exchange (a zero time-out would be
    // none).
    const auto network_left = std::chrono::floor<std::chrono::milliseconds>(
        vardec::NetworkCallDeadline() - std::chrono::steady_clock::now());
    if (network_left.count() <= 0) return kMsgHttpError;
    post.timeout = network_left;
    answer = platform::net::PerformHttpRequest(post);
    if (answer.outcome == platform::net::HttpOutcome::kAnswered) break;
    if (!asked && UserMayAccept(answer)) {
      asked = true;
      const vardec::NetworkBudgetPause user_answers;
      if (LONG e = vardec::timestamp::AskAboutServerCertificate(answer, settings.host,
                                                                FailureNumber(answer)))
        return e;
      post.accepted_failure = answer.tls_failure;
      post.accepted_certificate = answer.server_certificate;
      continue;
    }
    if (!client_cert && answer.client_certificate_requested) {
      const vardec::NetworkBudgetPause user_chooses;
      if (LONG e = vardec::timestamp::TakeClientCertificate(engine, &client_cert, &client_key))
        return e;
      post.client_certificate.assign(client_cert->der().begin(), client_cert->der().end());
      post.client_key = client_key.get();
      continue;
    }
    return FailureNumber(answer);
  }
  if (answer.status == 0) return kMsgHttpHeaderNotFound;  // no status line to read
  if (answer.status < 200 || answer.status > 299) {
    *info = static_cast<LONG>(answer.status);
    return kMsgHttpError;
  }
  // The whole answer, as long as it says: no Content-Length or another length is a failure.
  if (answer.content_length < 0 || answer.content_length > kMaxResponse ||
      static_cast<long long>(answer.body.size()) != answer.content_length)
    return kMsgHttpError;
  if (response.Allocate(static_cast<DWORD>(answer.body.size()))) return kMsgOutOfMemory;
  std::copy(answer.body.begin(), answer.body.end(), response.MutableData());
  if (DWORD e = response.Decode(1, 0)) return static_cast<LONG>(e);
  if (!response.Granted()) return kMsgTimeStampRejected;
  return CheckTokenAgainstRequest(engine, skip, flags, info);
}
