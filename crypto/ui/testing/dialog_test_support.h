// What the module's dialog tests share: one application object for the test process, and acting
// on a dialog once it is the active modal widget.
#pragma once

#include <QApplication>
#include <QDialog>

#include <functional>
#include <utility>

#include "tests/support/modal_widget.h"

namespace vardec::ui_testing {

// App: the test process's application, made on first use and kept for the whole process.
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "crypto_dialog_ui_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// WhenShown: once a dialog is the active modal widget, calls `action` with it (polling from the
// event loop that shows it).
inline void WhenShown(std::function<void(QDialog*)> action) {
  testing_support::WhenModalShown<QDialog>(std::move(action));
}

}  // namespace vardec::ui_testing
