// The HTTP(S) client over libcurl's easy interface: one handle per request, released at its end.
#include "platform/net/http_client.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "platform/net/curl_library.h"
#include "platform/net/curl_ptr.h"
#include "platform/net/tls_failure.h"
#include "platform/net/tls_session.h"
#include "platform/net/trust_anchors.h"

namespace platform::net {

namespace {

// BodySink: the answer's body as it arrives, kept up to `limit` bytes.
struct BodySink {
  std::string body;
  std::size_t limit = 0;
  bool too_large = false;
};

// A piece that would pass the limit is not kept: returning less than it stops the transfer.
// The body grows by doubling as usual, but never beyond the limit.
size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  std::string& body = sink->body;
  const size_t bytes = size * count;
  if (bytes > sink->limit - body.size()) {
    sink->too_large = true;
    return 0;
  }
  if (bytes > body.capacity() - body.size()) {
    body.reserve(std::min(sink->limit, std::max(2 * body.capacity(), body.size() + bytes)));
  }
  body.append(data, bytes);
  return bytes;
}

int PollCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancelled = static_cast<const std::function<bool()>*>(user);
  return (*cancelled)() ? 1 : 0;
}

// Every option set below must take; a refused one (an old library, no memory) stops the
// request rather than let it run with weaker settings.
class Options {
 public:
  Options(const CurlFunctions& library, CURL* curl) : library_(library), curl_(curl) {}
  template <typename T>
  void Set(CURLoption option, T value) {
    if (code_ == CURLE_OK) code_ = library_.easy_setopt(curl_, option, value);
  }
  CURLcode code() const { return code_; }

 private:
  const CurlFunctions& library_;
  CURL* curl_;
  CURLcode code_ = CURLE_OK;
};

}  // namespace

HttpResponse PerformHttpRequest(const HttpRequest& request) {
  HttpResponse response;
  const CurlFunctions* library = CurlLibrary();
  if (library == nullptr) {
    response.error = "the HTTP client could not be initialised";
    return response;
  }
  CurlPtr curl(library->easy_init());
  if (!curl) {
    response.error = "the HTTP client could not be initialised";
    return response;
  }
  CurlSlistPtr headers;
  for (const std::string& line : request.headers) {
    curl_slist* appended = library->slist_append(headers.get(), line.c_str());
    if (appended == nullptr) {
      response.error = "out of memory";
      return response;
    }
    (void)headers.release();
    headers.reset(appended);
  }

  // Trust comes from "ROOT" alone: the library's built-in bundle and folder are cleared.
  const std::string anchors = RootAnchorsPem();
  curl_blob anchor_blob{const_cast<char*>(anchors.data()), anchors.size(), CURL_BLOB_NOCOPY};
  char error_buffer[CURL_ERROR_SIZE] = "";
  BodySink sink;
  sink.limit = request.max_body_bytes;
  TlsSession session(request);
  // An accepted name problem: the library's own host check after the handshake is left out; the
  // verifier's (tls_session.cpp) still runs and passes that certificate alone.
  const bool name_accepted =
      request.accepted_failure == TlsFailure::kName && !request.accepted_certificate.empty();

  Options options(*library, curl.get());
  options.Set(CURLOPT_URL, request.url.c_str());
  options.Set(CURLOPT_PROTOCOLS_STR, "http,https");
  options.Set(CURLOPT_NOSIGNAL, 1L);  // safe on worker threads
  // The library resolves names on a thread of its own and, at a time-out, would wait for that
  // lookup to end before returning; the lookup is left to finish by itself instead, so the
  // time-out bounds the name lookup too.
  options.Set(CURLOPT_QUICK_EXIT, 1L);
  options.Set(CURLOPT_FOLLOWLOCATION, 0L);
  options.Set(CURLOPT_ERRORBUFFER, error_buffer);
  options.Set(CURLOPT_SSL_VERIFYPEER, 1L);
  options.Set(CURLOPT_SSL_VERIFYHOST, name_accepted ? 0L : 2L);
  options.Set(CURLOPT_SSL_CTX_FUNCTION, &PrepareTlsContext);
  options.Set(CURLOPT_SSL_CTX_DATA, &session);
  options.Set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  options.Set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  if (!anchors.empty()) options.Set(CURLOPT_CAINFO_BLOB, &anchor_blob);
  if (request.timeout.count() > 0) {
    options.Set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  }
  if (!request.user_agent.empty()) options.Set(CURLOPT_USERAGENT, request.user_agent.c_str());
  if (headers) options.Set(CURLOPT_HTTPHEADER, headers.get());
  if (request.http_1_0) options.Set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  if (request.answer_without_status_line) options.Set(CURLOPT_HTTP09_ALLOWED, 1L);
  if (request.method == HttpMethod::kPost) {
    options.Set(CURLOPT_POST, 1L);
    options.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    options.Set(CURLOPT_POSTFIELDS, request.body.data());
  } else {
    options.Set(CURLOPT_HTTPGET, 1L);
  }
  options.Set(CURLOPT_WRITEFUNCTION, &AppendBody);
  options.Set(CURLOPT_WRITEDATA, &sink);
  // A Content-Length above the bound is refused before the body; the sink counts the rest.
  constexpr auto kLargest = static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max());
  options.Set(CURLOPT_MAXFILESIZE_LARGE,
              static_cast<curl_off_t>(std::min(request.max_body_bytes, kLargest)));
  if (request.cancelled) {
    options.Set(CURLOPT_NOPROGRESS, 0L);
    options.Set(CURLOPT_XFERINFOFUNCTION, &PollCancel);
    options.Set(CURLOPT_XFERINFODATA, &request.cancelled);
  }
  if (options.code() != CURLE_OK) {
    response.error = library->easy_strerror(options.code());
    return response;
  }

  const CURLcode code = library->easy_perform(curl.get());
  if (code == CURLE_OK) {
    response.outcome = HttpOutcome::kAnswered;
    library->easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
    curl_off_t content_length = -1;
    if (library->easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &content_length) ==
        CURLE_OK)
      response.content_length = content_length;
    response.body = std::move(sink.body);
    return response;
  }
  if (code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && sink.too_large)) {
    response.outcome = HttpOutcome::kTooLarge;
    library->easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
    response.error =
        "the answer is larger than " + std::to_string(request.max_body_bytes) + " bytes";
    return response;
  }
  response.error = error_buffer[0] != '\0' ? error_buffer : library->easy_strerror(code);
  long verify_result = 0;
  library->easy_getinfo(curl.get(), CURLINFO_SSL_VERIFYRESULT, &verify_result);
  response.tls_failure = ClassifyTlsFailure(code, verify_result);
  if (response.tls_failure == TlsFailure::kDate || response.tls_failure == TlsFailure::kName ||
      response.tls_failure == TlsFailure::kIssuer)
    response.server_certificate = std::move(session.refused_certificate);
  response.client_certificate_requested = session.client_certificate_requested;
  switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
      response.outcome = HttpOutcome::kCancelled;
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
    case CURLE_NOT_BUILT_IN:
      response.outcome = HttpOutcome::kNotStarted;
      break;
    default:
      response.outcome = HttpOutcome::kNoAnswer;
      response.timed_out = code == CURLE_OPERATION_TIMEDOUT;
      break;
  }
  return response;
}

}  // namespace platform::net
