// The worker's run: its own COM apartment, the post to the gateway and its status, the HTTP
// requests with their log lines, and the hand-backs of log lines and results.
#include "portal/exchange/TVLKomunikace.h"

#include <charconv>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "platform/com/runtime.h"
#include "platform/net/http_client.h"
#include "platform/text/code_page.h"
#include "portal/exchange/TVLDLLForm.h"
#include "portal/tables/error_codes.h"

namespace tarvelo {

namespace {

// The code page that widens single-byte URLs for log lines.
constexpr UINT kAnsiCodePage = 1250;

// A long long has at most 19 digits and a sign, so 24 chars always suffice. Each ASCII digit
// widens one char to one char16_t.
std::u16string Decimal(long long value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::u16string(buffer, end);
}

std::u16string FromAnsi(std::string_view text) {
  return platform::text::ToUtf16(text, kAnsiCodePage);
}

std::u16string ExceptionMessage(const std::exception& error) {
  return platform::text::Utf8ToUtf16(error.what());
}

// The client could not even make the request: for the exchange, an exception of the client.
class HttpClientFailure : public std::exception {
 public:
  // Thrown inside GetWebPage and caught there, so its text lands in the page and the code becomes
  // kClientFailureCode.
  explicit HttpClientFailure(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// CR LF goes before the text only when the field already has content: "a" then "b" gives "a\r\nb".
// Appending empty text to a non-empty field still adds the CR LF.
void AppendLine(std::u16string& field, std::u16string_view text) {
  if (!field.empty()) field += u"\r\n";
  field += text;
}

// Atomic because the test thread sets it while workers may read it; each worker reads it once as
// Execute begins.
std::atomic<long long> worker_start_delay_ms{0};

}  // namespace

void SetWorkerStartDelayForTesting(std::chrono::milliseconds delay) {
  worker_start_delay_ms = delay.count();
}

// The worker thread reads its own moved-in copies of these values. The poster is taken from the
// dialog here, and thread_ starts Execute before the constructor returns.
TTVLKomunikace::TTVLKomunikace(TfrmTVLDLL* form, std::string gatewayUrl, std::string certUrl,
                               std::string body, INT timeoutMs, INT cryptoModuleVersion,
                               INT codePageNo, std::u16string zp, std::u16string certSN,
                               std::u16string certIDN, bool isMailbox)
    : FForm(form),
      FGatewayUrl(std::move(gatewayUrl)),
      FCertUrl(std::move(certUrl)),
      FBody(std::move(body)),
      FTimeoutMs(timeoutMs),
      FCryptoModuleVersion(cryptoModuleVersion),
      FCodePageNo(codePageNo),
      FZP(std::move(zp)),
      FCertSN(std::move(certSN)),
      FCertIDN(std::move(certIDN)),
      FIsMailbox(isMailbox),
      hand_back_(form->HandBackPoster()),
      thread_([this] { Execute(); }) {}

// Joining here makes the release of the last owner wait until the run has ended.
TTVLKomunikace::~TTVLKomunikace() { WaitFor(); }

void TTVLKomunikace::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TTVLKomunikace::Execute() {
  // A test hook: a positive delay postpones the whole run, start report included, as a loaded
  // system would.
  if (const long long delay = worker_start_delay_ms; delay > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  }
  ThreadLog(u"THREAD ::: Vstup do Thread.Execute");
  bool com_initialised = false;
  try {
    com_initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    // Only a start the dialog took in time goes on to the post: once the watchdog has settled
    // -1020 (or the dialog has gone), the caller was told the call failed, and a filing sent
    // now would be one the caller files again.
    const bool reported = hand_back_.Send([this] { SyncThreadStarted(); });
    // The post runs only when three things hold: the start report was delivered, SyncThreadStarted
    // counted the start because no outcome had settled yet, and no stop was asked.
    if (reported && start_counted_ && !Terminated()) MainExecute();
  } catch (const std::exception& error) {
    // Any std::exception from the start or the post becomes ERR_THREAD_EXCEPTION, with its message
    // as the error text.
    FResult = ERR_THREAD_EXCEPTION;
    FErrorText = ExceptionMessage(error);
    ThreadLog(u"THREAD ::: Exception v hlavním Thread.Execute: " + LogQuote(FErrorText));
  }
  if (com_initialised) CoUninitialize();
  ThreadLog(u"THREAD ::: Zahájena synchronizační odpověď");
  // Results are handed back on every path, even when nothing was posted; SyncResults drops them if
  // the dialog's outcome already stands.
  HandBack(&TTVLKomunikace::SyncResults);
  ThreadLog(
      u"THREAD ::: Ukončena synchronizační odpověď\r\nTHREAD ::: Výstup z Thread.Execute - "
      u"ukončuji vlákno");
}

void TTVLKomunikace::MainExecute() {
  ThreadLog(u"THREAD ::: Vstup do MainExecute");
  // Every output is reset before the post, so nothing from an earlier value leaks into this
  // result.
  FResult = 0;
  FErrorText.clear();
  FChyba.clear();
  FVarovani.clear();
  FDataOut.clear();
  FInternalWarning.clear();
  FAnswer.clear();
  FIDPodani = 0;

  std::string page;
  INT code = 0;
  GetWebPage(FGatewayUrl, FBody, page, FTimeoutMs, code, false, kAnswerMaxBytes);
  if (code == 200) {
    ProcessAnswer(page);
  } else if (code == kNoAnswerCode) {
    FResult = ERR_SERVER_UNAVAILABLE;
    FErrorText.clear();
  } else {
    // Every other code, kClientFailureCode included, is reported as ERR_HTTP_STATUS with the code
    // as text: a 503 gives "503".
    FResult = ERR_HTTP_STATUS;
    FErrorText = Decimal(code);
  }
  ThreadLog(u"THREAD ::: Výstup z MainExecute");
}

void TTVLKomunikace::GetWebPage(const std::string& url, const std::string& body,
                                std::string& page, INT timeoutMs, INT& code, bool isGet,
                                std::size_t maxBytes) {
  ThreadLog(u"GETWEBPAGE >>> Požadavek na stažení URL " + LogQuote(FromAnsi(url)));
  page.clear();
  // The code stays kNoAnswerCode when the client finishes without an HTTP answer, and a page is
  // kept only for status 200.
  code = kNoAnswerCode;
  try {
    platform::net::HttpRequest request;
    request.method = isGet ? platform::net::HttpMethod::kGet : platform::net::HttpMethod::kPost;
    request.url = url;
    request.timeout = std::chrono::milliseconds(timeoutMs);
    request.max_body_bytes = maxBytes;
    request.user_agent = kUserAgent;
    if (!isGet) {
      request.headers.push_back("Content-Type: application/x-www-form-urlencoded");
      request.body = body;
    }
    // The client polls this while the request runs, so Terminate from StopWorker cancels a request
    // in flight.
    request.cancelled = [this] { return Terminated(); };
    ThreadLog(u"GETWEBPAGE ::: spuštění HTTPSender.HTTPMethod");
    platform::net::HttpResponse response = platform::net::PerformHttpRequest(request);
    // An answer too large to keep is a failure of the client, as running out of memory was.
    if (response.outcome == platform::net::HttpOutcome::kNotStarted ||
        response.outcome == platform::net::HttpOutcome::kTooLarge) {
      throw HttpClientFailure(response.error);
    }
    ThreadLog(u"GETWEBPAGE ::: dokončení HTTPSender.HTTPMethod");
    if (response.outcome == platform::net::HttpOutcome::kAnswered) {
      code = static_cast<INT>(response.status);
      ThreadLog(u"GETWEBPAGE ::: HTTP result code: " + Decimal(code));
      if (code == 200) page = std::move(response.body);
    }
  } catch (const std::exception& error) {
    ThreadLog(u"GETWEBPAGE !!! Exception: " + LogQuote(ExceptionMessage(error)));
    code = kClientFailureCode;
    // After an exception the page holds the exception text rather than an answer, which is why
    // GetCert clears the page for any code but 200.
    page = error.what();
  }
  ThreadLog(u"GETWEBPAGE <<< Konec metody");
}

void TTVLKomunikace::GetCert(std::string& pem) {
  ThreadLog(u"GETCERT >>> Stažení podepisovacího certifikátu serveru z URL " +
            LogQuote(FromAnsi(FCertUrl)));
  INT code = 0;
  GetWebPage(FCertUrl, std::string(), pem, kCertTimeoutMs, code, true, kCertMaxBytes);
  if (code != 200) pem.clear();
  ThreadLog(pem.empty() ? u"GETCERT <<< Certifikát nebyl stažen"
                        : u"GETCERT <<< Certifikát úspěšně stažen ze serveru");
}

void TTVLKomunikace::ThreadLog(std::u16string_view text) {
  // While the log is held, lines queue up in order and go out only at ReleaseLog.
  if (log_held_) {
    held_log_.emplace_back(text);
    return;
  }
  FLogText = text;
  HandBack(&TTVLKomunikace::SyncLog);
}

void TTVLKomunikace::HoldLog() { log_held_ = true; }

void TTVLKomunikace::ReleaseLog() {
  // The flag is cleared before replaying, so each queued line takes the normal hand-back path
  // instead of queueing again.
  log_held_ = false;
  std::vector<std::u16string> lines = std::exchange(held_log_, {});
  for (const std::u16string& line : lines) ThreadLog(line);
}

void TTVLKomunikace::AddWarning(std::u16string_view text) { AppendLine(FVarovani, text); }

void TTVLKomunikace::AddInternalWarning(std::u16string_view text) {
  AppendLine(FInternalWarning, text);
}

void TTVLKomunikace::HandBack(void (TTVLKomunikace::*sync)()) {
  hand_back_.Send([this, sync] { (this->*sync)(); });
}

void TTVLKomunikace::SyncThreadStarted() {
  // Runs on the dialog's thread. The start counts only when no outcome, such as the watchdog's
  // -1020, has settled, and only a counted start switches the watchdog off.
  start_counted_ = !FForm->OutcomeSettled();
  if (start_counted_) FForm->DisableFallbackTimer();
}

void TTVLKomunikace::SyncLog() { FForm->WriteLog(FLogText); }

void TTVLKomunikace::SyncResults() {
  // The dialog's outcome may already stand (its watchdog fired): a late result changes nothing.
  if (FForm->OutcomeSettled()) return;
  FForm->FChyba = FChyba;
  FForm->FDataOut = FDataOut;
  FForm->FVarovani = FVarovani;
  // Goes through the dialog's AddInternalWarning, which adds CR LF before it even when the
  // worker's warning is empty.
  FForm->AddInternalWarning(FInternalWarning);
  FForm->FXMLOdpoved = FAnswer;
  FForm->FIDPodani = FIDPodani;
  FForm->FCertSN = FCertSN;
  FForm->FCertIDN = FCertIDN;
  // A non-zero result ends the dialog through SetError with the error text; zero ends it through
  // FinishSuccess.
  if (FResult != 0) {
    FForm->SetError(FResult, FErrorText);
  } else {
    FForm->FinishSuccess();
  }
}

}  // namespace tarvelo
