// Helpers for the windowing side's tests: act on a modal message box once it is up.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace platform::ui::qt {

// WhenMessageBoxShown: once a message box is the active modal widget, calls `action` with it
// (polling from the event loop that shows it).
inline void WhenMessageBoxShown(std::function<void(QMessageBox*)> action) {
  QTimer::singleShot(5, [action] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      action(box);
    } else {
      WhenMessageBoxShown(action);
    }
  });
}

}  // namespace platform::ui::qt
