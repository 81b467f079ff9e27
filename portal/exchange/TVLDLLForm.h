// The unit of the communication dialog: its tables (insurers, services, encodings, mailbox
// operations, gateway endpoints), its error codes and messages, its log, and the dialog
// `TfrmTVLDLL` that runs one exchange inside a modal loop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/event_loop.h"
#include "platform/win_types.h"
#include "portal/crypto_binding/crypto_binding.h"
#include "portal/exchange/progress_window.h"
#include "portal/log/portal_log.h"
#include "portal/request/zip_master.h"
#include "portal/tables/error_codes.h"
#include "portal/tables/gateway_hosts.h"
#include "portal/tables/portal_tables.h"

namespace tarvelo {

// The private message the dialog posts to itself after its first paint.
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_START_COMMUNICATION = WM_USER + 5200;

// The modal results that end the dialog.
inline constexpr INT_PTR mrOk = 1;
inline constexpr INT_PTR mrCancel = 2;

class TTVLKomunikace;  // the worker of the exchange

// FormTimer: a timer of the dialog as the class library's timers behave: `Enabled` and
// `Interval` may be set at any time, and each change restarts the count; the handler runs on
// the dialog's thread every interval while enabled and while the dialog's loop runs.
class FormTimer {
 public:
  FormTimer(std::chrono::milliseconds interval, std::function<void()> onTimer)
      : interval_(interval), on_timer_(std::move(onTimer)) {}
  ~FormTimer() { Stop(); }
  FormTimer(const FormTimer&) = delete;
  FormTimer& operator=(const FormTimer&) = delete;

  // Attach: the loop the timer runs on (null: none); an enabled timer starts on it.
  void Attach(platform::ui::EventLoop* loop);
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  void SetInterval(std::chrono::milliseconds interval);
  std::chrono::milliseconds Interval() const { return interval_; }

  int Tag = 0;

 private:
  void Stop();
  void Restart();

  platform::ui::EventLoop* loop_ = nullptr;
  platform::ui::TimerId id_ = 0;
  bool enabled_ = false;
  std::chrono::milliseconds interval_;
  std::function<void()> on_timer_;
};

// TfrmTVLDLL: the modal progress dialog of one exchange. `RunOperation` fills the input fields,
// shows it modally, and reads the results after it has closed. Used on one thread.
class TfrmTVLDLL final : public ProgressWindowEvents {
 public:
  // The dialog as FormCreate leaves it.
  TfrmTVLDLL();
  ~TfrmTVLDLL();
  TfrmTVLDLL(const TfrmTVLDLL&) = delete;
  TfrmTVLDLL& operator=(const TfrmTVLDLL&) = delete;

  // ShowModal: shows the dialog and runs its modal loop until CloseDialog; returns mrOk or
  // mrCancel. A visible exchange gets the portal's window when windows can be shown on this
  // thread; a hidden one (and a visible one without a usable display) runs on the std-only loop
  // without a window and starts at once.
  INT_PTR ShowModal();
  // ShowModalOn: ShowModal on `loop` with `window` (may be null: no window), both owned by the
  // caller and alive until it returns.
  INT_PTR ShowModalOn(platform::ui::EventLoop& loop, ProgressWindow* window);

  // WMStartCommunication: the handler of WM_START_COMMUNICATION.
  void WMStartCommunication();
  // StartCommunication: logs, checks the inputs, probes the crypto module, starts the band and
  // prepares and starts the exchange; any failure ends the dialog through SetError.
  void StartCommunication();

  // AddInternalWarning: appends `text` to FInternalWarning, after CR LF when it is not empty.
  void AddInternalWarning(std::u16string_view text);
  // SetError: ends the exchange as failed with `code` and the message built from `text`.
  void SetError(int code, std::u16string_view text);
  // FinishSuccess: ends the exchange as successful.
  void FinishSuccess();
  // CloseDialog: closes the dialog with mrOk (`ok`) or mrCancel.
  void CloseDialog(bool ok);
  // DisableFallbackTimer: the worker has started; the watchdog is switched off.
  void DisableFallbackTimer();
  // WriteLog: appends `text` to the library's log.
  void WriteLog(std::u16string_view text);

  // OutcomeSettled: whether SetError (with a code) or FinishSuccess has decided the exchange;
  // a later outcome is ignored, so a late result cannot overturn the first one.
  bool OutcomeSettled() const { return outcome_settled_; }
  // ModalResult: the result CloseDialog gave, 0 while the dialog is open.
  INT_PTR ModalResult() const { return modal_result_; }
  // FileList: the paths or mailbox identifiers the checks accepted, in order (ANSI text).
  const std::vector<std::string>& FileList() const { return file_list_; }
  // HandBackPoster: the way into the dialog's modal loop for the worker's hand-backs (a task
  // posted there runs on the dialog's thread); null while the dialog is not shown. The poster
  // refuses tasks once the loop is gone, so a late hand-back never reaches a closed dialog.
  std::shared_ptr<platform::ui::LoopPoster> HandBackPoster() const {
    return loop_ != nullptr ? loop_->Poster() : nullptr;
  }
  // BandOffset: the scroll offset of the band image (its tag).
  int BandOffset() const { return imgPrubehTag; }
  // PostBody: the form-encoded body PrepareRequest made for the worker to post (the worker
  // holds it once it was made); empty before.
  const std::string& PostBody() const;

  // The dialog's controls that are not drawn.
  TZipMaster ZipMaster;
  FormTimer TimerRedraw;
  FormTimer TimerFallback;
  FormTimer CloseTimer;
  int imgPrubehTag = 0;

  // Fields, in the dialog's order.
  bool FRunning = false;
  std::string FGatewayUrl;
  std::string FCertUrl;
  std::string FRequest;
  INT FTimeoutMs = 0;
  bool FCanClose = true;
  bool FThreadStarted = false;
  INT FCryptoModuleVersion = 0;
  USHORT FCodePageNo = 6;
  std::shared_ptr<TTVLKomunikace> FThread;
  std::u16string FZP;
  std::u16string FCertSN;
  std::u16string FCertIDN;
  std::u16string FSluzba;
  std::u16string FDataIn;
  std::u16string FOperace;
  SHORT FTimeOut = 0;
  bool FNonVis = false;
  bool FStartPending = false;
  bool FSMS = false;
  std::u16string FSMSLogin;
  std::u16string FPassword;
  std::u16string FSMSCode;
  struct SoftwareInfo {
    std::u16string Nazev;
    std::u16string Verze;
    std::u16string Vyrobce;
    std::u16string Helpline;
  } FSWInfo;
  INT FIDPodani = 0;
  std::u16string FChyba;
  std::u16string FVarovani;
  std::u16string FDataOut;
  std::u16string FInternalWarning;
  // The caller's text until the call starts. The request the call makes is kept as its bytes
  // instead, read as Windows-1250 only when handed back, so that a large filing is not held as
  // wide text beside the request meanwhile.
  std::u16string FXMLVyzva;
  std::string FXMLVyzvaBytes;
  std::u16string FXMLOdpoved;

 private:
  // ProgressWindowEvents.
  void FormPaint() override;
  bool FormCloseQuery() override;

  void TimerRedrawTimer();
  void TimerFallbackTimer();
  void CloseTimerTimer();

  // The checks of the inputs; false when one failed (SetError has run).
  bool CheckMailboxOperation();
  bool CheckFiles();

  // Filled by the exchange's own code (request, signing, worker): builds, signs and packs the
  // request with `signer` and forms the post body; may throw.
  void PrepareRequest(PalvexObject& signer);
  // Creates and starts the worker with the prepared body; false (with the thread's last error)
  // when it could not be created. `isMailbox`: a known mailbox operation was given.
  bool CreateWorker(bool isMailbox);
  // Asks the attached worker, if any, to stop (a request in flight is cancelled); does not wait.
  void StopWorker();
  // Detaches the worker from the closing dialog: its later hand-backs are refused.
  void DetachWorker();

  // The post body the prepared request travels in, until it moves to the worker of this
  // exchange, which then holds it.
  std::string post_body_;
  std::shared_ptr<const TTVLKomunikace> body_holder_;
  // Every worker this dialog started, kept until the dialog goes: it is joined there, after
  // the modal loop has ended, whatever became of FThread.
  std::shared_ptr<TTVLKomunikace> worker_;
  std::vector<std::string> file_list_;
  bool is_mailbox_ = false;
  bool outcome_settled_ = false;
  INT_PTR modal_result_ = 0;
  platform::ui::EventLoop* loop_ = nullptr;
  ProgressWindow* window_ = nullptr;
};

// SplitListText: the items of a "|"-separated list text: the text before the first "|"
// trimmed, then the same over the trimmed rest, while the rest is not empty. Two separators in
// a row give an empty item; a trailing separator gives none.
std::vector<std::u16string> SplitListText(std::u16string_view text);

// RedirectionUrl: the URL of a "DEBUG:" redirection in `xmlVyzva` (trimmed, "DEBUG:" and then
// "HTTP" in any case), trimmed, as ANSI text; empty when there is none.
std::string RedirectionUrl(std::u16string_view xmlVyzva);

// TimeoutMilliseconds: `timeOut` seconds in milliseconds; 300000 when it is 0 or negative.
INT TimeoutMilliseconds(SHORT timeOut);

// SystemErrorDetail: ". Err " + `error` + ": " + the system's text for it in the user's
// language, or without ": " and the text when the system has none; empty for 0.
std::u16string SystemErrorDetail(DWORD error);

// StrToIntDef: `text` as a decimal 32-bit integer with an optional sign, or `fallback` when it
// is not one.
INT StrToIntDef(std::u16string_view text, INT fallback);

}  // namespace tarvelo
