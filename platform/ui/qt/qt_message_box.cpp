// The message box: MB_* buttons, icon and default button mapped onto a QMessageBox.
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <vector>

#include "platform/ui/pin_prompt.h"
#include "platform/ui/qt/qt_application.h"
#include "platform/ui/qt/qt_dialog_service.h"
#include "platform/ui/server_certificate_prompt.h"

namespace platform::ui::qt {
namespace {

struct ButtonSpec {
  QMessageBox::StandardButton button;
  int id;
};

// The buttons of each MB_* button style, left to right, indexed by the style's value.
const std::vector<ButtonSpec> kButtonStyles[] = {
    /* MB_OK */ {{QMessageBox::Ok, IDOK}},
    /* MB_OKCANCEL */ {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}},
    /* MB_ABORTRETRYIGNORE */
    {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}},
    /* MB_YESNOCANCEL */
    {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}},
    /* MB_YESNO */ {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}},
    /* MB_RETRYCANCEL */ {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}},
};

QMessageBox::Icon IconFor(UINT flags) {
  switch (flags & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

QString ToQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Without a Cancel button (and not a lone OK) the box cannot be dismissed: Escape and the close
// box do nothing, as on Windows, instead of the toolkit picking a "No" or "Abort" for the user.
class RequireButton final : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
      return true;
    }
    if (event->type() == QEvent::Close) {
      event->ignore();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

// The owner is used only when it names a live widget of ours; anything else means no owner.
QWidget* OwnerWidget(HWND owner) {
  if (owner == nullptr) return nullptr;
  for (QWidget* widget : QApplication::allWidgets()) {
    if (reinterpret_cast<HWND>(widget) == owner) return widget;
  }
  return nullptr;
}

int ShowMessageBox(HWND owner, const std::u16string& caption, const std::u16string& text,
                   UINT flags) {
  const UINT style = flags & MB_TYPEMASK;
  if (style >= std::size(kButtonStyles)) return 0;
  const std::vector<ButtonSpec>& specs = kButtonStyles[style];

  RequireButton require_button;  // outlives the box it filters
  QMessageBox box(OwnerWidget(owner));
  box.setWindowTitle(ToQString(caption));
  // Message texts carry outside data (names, file paths): shown as written, never as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(ToQString(text));
  box.setIcon(IconFor(flags));
  std::vector<QPushButton*> buttons;
  for (const ButtonSpec& spec : specs) buttons.push_back(box.addButton(spec.button));
  // A default button beyond the style's buttons falls back to the first, as on Windows.
  size_t default_index = (flags & MB_DEFMASK) >> 8;
  if (default_index >= buttons.size()) default_index = 0;
  box.setDefaultButton(buttons[default_index]);
  // Escape and the close box mean Cancel where there is one, OK for a lone OK button.
  QPushButton* escape = nullptr;
  for (size_t i = 0; i < specs.size(); ++i) {
    if (specs[i].id == IDCANCEL || (specs.size() == 1 && specs[i].id == IDOK)) escape = buttons[i];
  }
  if (escape != nullptr) {
    box.setEscapeButton(escape);
  } else {
    box.setWindowFlag(Qt::WindowCloseButtonHint, false);
    box.installEventFilter(&require_button);
  }
  if ((flags & MB_MODEMASK) != MB_APPLMODAL) box.setWindowModality(Qt::ApplicationModal);

  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (size_t i = 0; i < specs.size(); ++i) {
    if (buttons[i] == clicked) return specs[i].id;
  }
  return IDCANCEL;  // ended without a button (the application is quitting)
}

DialogAnswer QtDialogService::Show(const DialogRequest& request) {
  if (!EnsureApplication()) return {};
  DialogAnswer answer;
  if (request.kind == kMessageBoxDialog) {
    answer.result = ShowMessageBox(request.owner, request.caption, request.text, request.flags);
  } else if (request.kind == kPinPromptDialog) {
    answer = ShowPinPrompt(request);
  } else if (request.kind == kServerCertificateDialog) {
    answer = ShowServerCertificatePrompt(request);
  }
  return answer;
}

}  // namespace platform::ui::qt
