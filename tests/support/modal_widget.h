// Acting on a window under test once it is up: the widget the event loop shows modally. For the
// tests of the windowing sides (Qt Widgets).
#pragma once

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace testing_support {

// WhenModalShown: once the active modal widget is a T (with the object name `name`, when one is
// given), calls `action` with it; polls every 5 ms from the event loop that shows it.
template <typename T>
void WhenModalShown(std::function<void(T*)> action, const QString& name = {}) {
  QTimer::singleShot(5, [action, name] {
    auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
    if (widget != nullptr && (name.isEmpty() || widget->objectName() == name)) {
      action(widget);
    } else {
      WhenModalShown<T>(action, name);
    }
  });
}

}  // namespace testing_support
