// The communication dialog's life: creation, its modal run, the paint that starts the exchange,
// its timers and band, and the routines that end the exchange.
#include "portal/exchange/TVLDLLForm.h"

#include <utility>

#include "platform/sys/last_error.h"
#include "platform/ui/display.h"
#include "portal/base/progress_band.h"
#include "portal/exchange/TVLKomunikace.h"

namespace tarvelo {

namespace {

// The button face of the classic system palette, for a dialog without a window.
constexpr RgbColor kDefaultButtonFace{0xF0, 0xF0, 0xF0};

}  // namespace

void FormTimer::Attach(platform::ui::EventLoop* loop) {
  // Kills any timer on the previous loop before switching; Attach(nullptr) only stops it and keeps
  // `enabled_`.
  Stop();
  loop_ = loop;
  if (enabled_) Restart();
}

void FormTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (enabled_) {
    Restart();
  } else {
    Stop();
  }
}

void FormTimer::SetInterval(std::chrono::milliseconds interval) {
  interval_ = interval;
  if (enabled_) Restart();
}

void FormTimer::Stop() {
  if (loop_ != nullptr && id_ != 0) loop_->KillTimer(id_);
  id_ = 0;
}

// With no loop or a non-positive interval the timer stays off (`id_` 0) even while enabled.
void FormTimer::Restart() {
  Stop();
  if (loop_ == nullptr || interval_.count() <= 0) return;
  // The callback captures `this`, so each timer must be detached before its FormTimer goes; the
  // re-check makes a tick that arrives after disabling do nothing.
  id_ = loop_->SetTimer(interval_, platform::ui::TimerMode::kRepeating, [this] {
    if (enabled_) on_timer_();
  });
}

// Intervals: band redraw every 50 ms, fallback after 3 s, delayed close after 2 s.
TfrmTVLDLL::TfrmTVLDLL()
    : TimerRedraw(std::chrono::milliseconds(50), [this] { TimerRedrawTimer(); }),
      TimerFallback(std::chrono::milliseconds(3000), [this] { TimerFallbackTimer(); }),
      CloseTimer(std::chrono::milliseconds(2000), [this] { CloseTimerTimer(); }) {
  // FormCreate.
  FRunning = false;
  FSMS = false;
  FCanClose = true;
  FThread = nullptr;
  FThreadStarted = false;
}

TfrmTVLDLL::~TfrmTVLDLL() {
  // Timers come off the loop first, so no tick can reach a dialog being destroyed.
  TimerRedraw.Attach(nullptr);
  TimerFallback.Attach(nullptr);
  CloseTimer.Attach(nullptr);
  StopWorker();
  DetachWorker();
  // The loop is gone: nothing the worker hands back can run, so it ends without the dialog.
  if (worker_ != nullptr) {
    worker_->Terminate();
    worker_->Detach();
    worker_->WaitFor();
    body_holder_ = nullptr;
    worker_ = nullptr;
  }
}

INT_PTR TfrmTVLDLL::ShowModal() {
  std::unique_ptr<platform::ui::EventLoop> loop;
  std::unique_ptr<ProgressWindow> window;
  // A windowed loop is chosen only for visible work where windows exist; if no window results, the
  // std-only loop is used.
  if (!FNonVis && platform::ui::WindowsAvailable()) {
    loop = platform::ui::CreateEventLoop(platform::ui::LoopKind::kDefault);
    window = CreateProgressWindow(this);
  }
  if (window == nullptr) {
    // Hidden work needs no windowing library: the std-only loop serves it.
    loop = platform::ui::CreateEventLoop(platform::ui::LoopKind::kStd);
  }
  INT_PTR result = ShowModalOn(*loop, window.get());
  window.reset();
  return result;
}

INT_PTR TfrmTVLDLL::ShowModalOn(platform::ui::EventLoop& loop, ProgressWindow* window) {
  loop_ = &loop;
  window_ = window;
  modal_result_ = 0;
  // Attached before RunModal so that timers already enabled start on this loop.
  TimerRedraw.Attach(loop_);
  TimerFallback.Attach(loop_);
  CloseTimer.Attach(loop_);
  if (window_ != nullptr) {
    // The first paint of the window posts the start.
    window_->Show();
  } else {
    // Without a window nothing paints: the exchange starts at once.
    loop_->Post([this] { WMStartCommunication(); });
  }
  INT_PTR result = loop_->RunModal();
  // Detached after the run so that no timer or later EndModal touches the finished loop.
  TimerRedraw.Attach(nullptr);
  TimerFallback.Attach(nullptr);
  CloseTimer.Attach(nullptr);
  if (window_ != nullptr) window_->Hide();
  window_ = nullptr;
  loop_ = nullptr;
  return result;
}

void TfrmTVLDLL::FormPaint() {
  // May post once per paint; WMStartCommunication ignores any post that arrives after
  // FStartPending is false.
  if (FStartPending && loop_ != nullptr) loop_->Post([this] { WMStartCommunication(); });
}

bool TfrmTVLDLL::FormCloseQuery() {
  // Refuses the close while the exchange forbids it; otherwise it ends as cancelled.
  if (!FCanClose) return false;
  CloseDialog(false);
  return true;
}

void TfrmTVLDLL::WMStartCommunication() {
  if (!FStartPending) return;
  if (window_ != nullptr) {
    if (FNonVis) {
      window_->Hide();
    } else {
      window_->Show();
    }
  }
  StartCommunication();
}

void TfrmTVLDLL::AddInternalWarning(std::u16string_view text) {
  if (!FInternalWarning.empty()) FInternalWarning += u"\r\n";
  FInternalWarning += text;
}

void TfrmTVLDLL::SetError(int code, std::u16string_view text) {
  // The first final outcome stands; a late one (after the watchdog) changes nothing.
  if (outcome_settled_) return;
  FChyba = ErrorCodeText(code);
  FDataOut = ErrorMessage(code, text);
  // Code 0 only records the texts and settles nothing.
  if (code == 0) return;
  outcome_settled_ = true;
  TimerFallback.SetEnabled(false);
  WriteLog(u"ERROR !!! " + ErrorCodeText(code) + u": " + LogQuote(FDataOut));
  // Once the worker has started, the close waits 2 s on CloseTimer (Tag 0 = cancel); before that
  // it is immediate.
  if (FThreadStarted) {
    CloseTimer.Tag = 0;
    CloseTimer.SetInterval(std::chrono::milliseconds(2000));
    CloseTimer.SetEnabled(true);
  } else {
    CloseDialog(false);
  }
}

void TfrmTVLDLL::FinishSuccess() {
  if (outcome_settled_) return;
  outcome_settled_ = true;
  TimerFallback.SetEnabled(false);
  if (FThreadStarted) {
    // Tag 1 makes CloseTimerTimer close with mrOk.
    CloseTimer.Tag = 1;
    CloseTimer.SetInterval(std::chrono::milliseconds(2000));
    CloseTimer.SetEnabled(true);
  } else {
    CloseDialog(true);
  }
}

void TfrmTVLDLL::CloseTimerTimer() {
  CloseTimer.SetEnabled(false);
  CloseDialog(CloseTimer.Tag == 1);
}

void TfrmTVLDLL::CloseDialog(bool ok) {
  TimerRedraw.SetEnabled(false);
  TimerFallback.SetEnabled(false);
  CloseTimer.SetEnabled(false);
  FRunning = false;
  if (window_ != nullptr) window_->SetBusyCursor(false);
  FCanClose = true;
  modal_result_ = ok ? mrOk : mrCancel;
  // The modal run ends first; the worker is stopped and detached after that.
  if (loop_ != nullptr) loop_->EndModal(modal_result_);
  StopWorker();
  DetachWorker();
}

void TfrmTVLDLL::DisableFallbackTimer() { TimerFallback.SetEnabled(false); }

void TfrmTVLDLL::WriteLog(std::u16string_view text) { tarvelo::WriteLog(text); }

void TfrmTVLDLL::TimerRedrawTimer() {
  if (FNonVis) return;
  RgbColor face = window_ != nullptr ? window_->ButtonFaceColor() : kDefaultButtonFace;
  // Draws the band at the current offset and then advances it, so each 50 ms tick shifts the band.
  std::vector<RgbColor> frame = BandFrame(kBandWidth, imgPrubehTag, face);
  if (window_ != nullptr) window_->SetBand(frame);
  imgPrubehTag = NextBandOffset(imgPrubehTag, kBandWidth);
}

void TfrmTVLDLL::TimerFallbackTimer() {
  // Reached only when nothing has disabled the fallback timer within its interval.
  SetError(ERR_THREAD_NOT_CREATED, u"Thread not created" + SystemErrorDetail(::GetLastError()));
}

}  // namespace tarvelo
