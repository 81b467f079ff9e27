// Helpers for the windowing side's tests: act on a modal message box once it is up.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <functional>
#include <utility>

#include "tests/support/modal_widget.h"

namespace platform::ui::qt {

// WhenMessageBoxShown: once a message box is the active modal widget, calls `action` with it
// (polling from the event loop that shows it).
inline void WhenMessageBoxShown(std::function<void(QMessageBox*)> action) {
  testing_support::WhenModalShown<QMessageBox>(std::move(action));
}

}  // namespace platform::ui::qt
