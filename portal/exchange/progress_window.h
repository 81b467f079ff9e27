// The seam between the communication dialog's logic and its window: what the logic asks of the
// window, what the window reports back, and the entry point of the portal's windowing library
// (libTarvelo_ui.so, loaded at run time beside the portal library). No toolkit here.
#pragma once

#include <memory>
#include <vector>

#include "portal/base/uMyFce.h"

namespace tarvelo {

// ProgressWindowEvents: the dialog's handlers that the window calls on the dialog's thread.
class ProgressWindowEvents {
 public:
  // FormPaint: the window has been painted.
  virtual void FormPaint() = 0;
  // FormCloseQuery: a close request of the user (close box, Alt+F4). When the dialog allows
  // it, the dialog closes (modal result Cancel) and the answer is true; else nothing happens.
  virtual bool FormCloseQuery() = 0;

 protected:
  ~ProgressWindowEvents() = default;
};

// ProgressWindow: the fixed dialog frame with its caption, label and progress band. Every call
// runs on the dialog's thread.
class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  // Show / Hide: makes the window visible (centred on the screen) or hides it.
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // SetBand: the band image, one colour per column of the band (the rows are alike).
  virtual void SetBand(const std::vector<RgbColor>& columns) = 0;
  // SetBusyCursor: the hourglass over the window while the request is being prepared.
  virtual void SetBusyCursor(bool busy) = 0;
  // ButtonFaceColor: the system's button-face colour the band fades from.
  virtual RgbColor ButtonFaceColor() = 0;
};

// "tarvelo_ui_new_progress_window": a new window reporting to `events` (which outlives it),
// owned by the caller; null when windows cannot be shown on the calling thread.
inline constexpr const char* kProgressWindowLibrary = "libTarvelo_ui.so";
inline constexpr const char* kNewProgressWindowEntry = "tarvelo_ui_new_progress_window";
using NewProgressWindowFn = ProgressWindow*(ProgressWindowEvents* events);

// CreateProgressWindow: the dialog's window from the portal's windowing library, when windows
// can be shown on the calling thread and the library loads; else null.
std::unique_ptr<ProgressWindow> CreateProgressWindow(ProgressWindowEvents* events);

}  // namespace tarvelo
