// Helpers for the PIN prompt's tests: act on the prompt once it is up, and type into its field
// as a keyboard does.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <utility>

#include "tests/support/modal_widget.h"

namespace platform::ui::qt {

// WhenPinPromptShown: once the PIN prompt is the active modal widget, calls `action` with it
// (polling from the event loop that shows it).
inline void WhenPinPromptShown(std::function<void(QDialog*)> action) {
  testing_support::WhenModalShown<QDialog>(std::move(action),
                                           QStringLiteral("platform.pin_prompt"));
}

// PinField: the prompt's secret field.
inline QLineEdit* PinField(QDialog* dialog) { return dialog->findChild<QLineEdit*>("pin"); }

// PinButton: the prompt's OK or Storno button.
inline QPushButton* PinButton(QDialog* dialog, QDialogButtonBox::StandardButton which) {
  return dialog->findChild<QDialogButtonBox*>()->button(which);
}

// TypeKeys: sends `text` to `field` one key press at a time, each carrying its character (the
// test tool's keyClicks spells out ASCII only).
inline void TypeKeys(QWidget* field, const QString& text) {
  for (QChar c : text) {
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

}  // namespace platform::ui::qt
