// What the module's dialog tests share: one application object for the test process, and acting
// on a dialog once it is the active modal widget.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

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
  QTimer::singleShot(5, [action] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      action(dialog);
    } else {
      WhenShown(action);
    }
  });
}

}  // namespace vardec::ui_testing
