// TTVLKomunikace: the worker thread of one exchange. It posts the request to the gateway, checks
// the status, hands the answer to its processing, and hands its log lines and results back to
// the dialog's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win_types.h"
#include "portal/exchange/hand_back.h"

namespace tarvelo {

class TfrmTVLDLL;

// The user agent of every request the library makes.
inline constexpr const char* kUserAgent = "Tarvelo.DLL verze 3.0.1.47";
// The time-out of the gateway certificate's download.
inline constexpr INT kCertTimeoutMs = 10000;
// The most bytes an answer of the gateway may have. Its output document travels as the text of
// one element, which the parser takes whole however long (its own limits lifted, this bound
// standing in for them); 32 MiB holds an output of 20 MiB and more with the rest of the answer,
// and bounds the worker, which holds the answer about a dozen times over while widening,
// parsing (the whole answer and its signed part alone) and decoding it.
inline constexpr std::size_t kAnswerMaxBytes = std::size_t{32} << 20;
// The most bytes of the gateway certificate's download: a PEM file of a few certificates.
inline constexpr std::size_t kCertMaxBytes = std::size_t{64} << 10;
// GetWebPage's codes for a request without an answer, and for a failure of the client itself.
inline constexpr INT kNoAnswerCode = 999;
inline constexpr INT kClientFailureCode = 900;

// SetWorkerStartDelayForTesting: every worker started from now on waits `delay` before its
// first step, as a thread the system starts late does; zero: none. For tests of a late worker.
void SetWorkerStartDelayForTesting(std::chrono::milliseconds delay);

class TTVLKomunikace {
 public:
  // Stores the exchange's inputs and starts the thread at once; its hand-backs go to `form`
  // through the form's modal loop. Throws std::system_error when no thread can be started.
  // Construct on the dialog's thread while its loop runs.
  TTVLKomunikace(TfrmTVLDLL* form, std::string gatewayUrl, std::string certUrl, std::string body,
                 INT timeoutMs, INT cryptoModuleVersion, INT codePageNo, std::u16string zp,
                 std::u16string certSN, std::u16string certIDN, bool isMailbox);
  // Waits for the thread (Detach it first when the dialog's loop no longer runs).
  ~TTVLKomunikace();
  TTVLKomunikace(const TTVLKomunikace&) = delete;
  TTVLKomunikace& operator=(const TTVLKomunikace&) = delete;

  // Terminate: asks the worker to stop; a request in flight is cancelled (it then counts as
  // no answer). Any thread.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // Detach: the dialog has closed: later hand-backs are refused and a waiting one returns, so
  // the worker runs to its end without reaching the dialog. The dialog's thread only.
  void Detach() { hand_back_.Close(); }
  // WaitFor: blocks until the thread has ended. Not from the thread itself.
  void WaitFor();

  // Fields, in the worker's order. Written by the worker; read by the dialog only in the
  // hand-backs.
  std::u16string FLogText;
  TfrmTVLDLL* FForm;
  std::string FGatewayUrl;
  std::string FCertUrl;
  std::string FBody;
  INT FTimeoutMs;
  INT FCryptoModuleVersion;
  INT FCodePageNo;
  std::u16string FZP;
  std::u16string FCertSN;
  std::u16string FCertIDN;
  bool FIsMailbox;
  INT FResult = 0;
  std::u16string FErrorText;
  std::u16string FChyba;
  std::u16string FVarovani;
  std::u16string FDataOut;
  std::u16string FInternalWarning;
  std::u16string FAnswer;
  INT FIDPodani = 0;

 private:
  // Execute: the body of the thread.
  void Execute();
  // MainExecute: the exchange proper: the post, its status and the answer.
  void MainExecute();
  // GetWebPage: one request to `url` (a POST of `body`, or a GET); `code` gets the status, 999
  // without an answer, 900 when the client failed or the answer's body passed `maxBytes`
  // (`page` then holds the client's message); `page` gets the answer body for status 200 only.
  void GetWebPage(const std::string& url, const std::string& body, std::string& page,
                  INT timeoutMs, INT& code, bool isGet, std::size_t maxBytes);
  // GetCert: the gateway's signing certificate as PEM text, empty when it could not be had.
  void GetCert(std::string& pem);
  // ProcessAnswer: reads the gateway's answer of status 200 into the results.
  void ProcessAnswer(const std::string& page);
  // VerifyAndIdentify: VerifyAnswerSignature, then ReadSignerIdentity, as one sequence of the
  // crypto module's calls, so no other exchange's settings or results come between them. The
  // log lines written meanwhile are handed back after it.
  void VerifyAndIdentify(const std::u16string& signature, const std::u16string& signedText,
                         const std::string& pem);
  // VerifyAnswerSignature: verifies `signature` over `signedText` through a new crypto module
  // object with the gateway's certificate `pem`; a failure becomes a warning. Whether it
  // verified.
  bool VerifyAnswerSignature(const std::u16string& signature, const std::u16string& signedText,
                             const std::string& pem);
  // ReadSignerIdentity: the serial number and issuer of the signature's certificate into
  // FCertSN and FCertIDN, with the warnings of their comparison with the caller's expectation;
  // a failure becomes an internal warning and leaves both fields as they were.
  void ReadSignerIdentity(const std::u16string& signature, bool verified);

  // ThreadLog: a log line through the hand-back, or kept while the log is held.
  void ThreadLog(std::u16string_view text);
  // HoldLog / ReleaseLog: from HoldLog on, ThreadLog keeps its lines instead of waiting for the
  // dialog's thread (the worker holds the crypto module's lock, which that thread may be waiting
  // for); ReleaseLog hands them back in order.
  void HoldLog();
  void ReleaseLog();
  void AddWarning(std::u16string_view text);
  void AddInternalWarning(std::u16string_view text);

  // The hand-backs, run on the dialog's thread while the worker waits.
  // SyncThreadStarted: the start report; it counts (and the watchdog goes off) only while the
  // dialog's outcome is still open, so a worker the watchdog already gave up never sends.
  void SyncThreadStarted();
  void SyncLog();
  void SyncResults();
  void HandBack(void (TTVLKomunikace::*sync)());

  bool start_counted_ = false;  // written by SyncThreadStarted
  bool log_held_ = false;
  std::vector<std::u16string> held_log_;
  HandBackChannel hand_back_;
  std::atomic<bool> terminated_{false};
  std::thread thread_;  // last: starts once everything above is in place
};

}  // namespace tarvelo
