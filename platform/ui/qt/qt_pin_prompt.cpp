// The PIN / passphrase prompt: a notice (after a wrong secret), the request's text above a field
// that shows no echo, OK and Storno (or the caller's cancel text). The typed secret leaves the
// field as soon as the dialog ends.
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

#include <algorithm>
#include <any>
#include <string>

#include "platform/ui/pin_prompt.h"
#include "platform/ui/qt/qt_dialog_service.h"

namespace platform::ui::qt {
namespace {

QString ToQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// TakeSecret: moves the field's text into a new string and leaves the field empty. Emptying the
// field first drops its own reference (and its undo history), so the copy read out is the last
// one and can be wiped in place.
std::u16string TakeSecret(QLineEdit* field) {
  QString typed = field->text();
  field->setText(QString());
  std::u16string out;
  // On the heap even when short, so moving the answer on hands over this buffer instead of
  // copying the characters into another one.
  out.reserve(std::max<std::size_t>(static_cast<std::size_t>(typed.size()), 16));
  out.assign(reinterpret_cast<const char16_t*>(typed.utf16()),
             static_cast<std::size_t>(typed.size()));
  explicit_bzero(typed.data(), static_cast<std::size_t>(typed.size()) * sizeof(QChar));
  return out;
}

}  // namespace

DialogAnswer ShowPinPrompt(const DialogRequest& request) {
  QDialog dialog(OwnerWidget(request.owner));
  dialog.setObjectName(QString::fromLatin1(kPinPromptDialog.data(),
                                           static_cast<qsizetype>(kPinPromptDialog.size())));
  dialog.setWindowTitle(ToQString(request.caption));
  auto* layout = new QVBoxLayout(&dialog);
  const auto* details = std::any_cast<PinPromptDetails>(&request.details);
  if (details != nullptr && !details->notice.empty()) {
    auto* notice = new QLabel(ToQString(details->notice), &dialog);
    notice->setObjectName("notice");
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    // Set apart from the key's name, so a second prompt does not read as the first one again.
    QFont bold = notice->font();
    bold.setBold(true);
    notice->setFont(bold);
    layout->addWidget(notice);
  }
  // The text names a certificate, which comes from outside: shown as it is, never as markup.
  auto* label = new QLabel(ToQString(request.text), &dialog);
  label->setObjectName("text");
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* field = new QLineEdit(&dialog);
  field->setObjectName("pin");
  field->setEchoMode(QLineEdit::Password);
  field->setContextMenuPolicy(Qt::NoContextMenu);
  label->setBuddy(field);
  layout->addWidget(field);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  const bool own_cancel = details != nullptr && !details->cancel_button.empty();
  buttons->button(QDialogButtonBox::Cancel)
      ->setText(own_cancel ? ToQString(details->cancel_button) : QString::fromUtf8("Storno"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  field->setFocus();

  const bool accepted = dialog.exec() == QDialog::Accepted;
  DialogAnswer answer;
  answer.text = TakeSecret(field);
  if (accepted) {
    answer.result = IDOK;
  } else {
    WipeSecret(answer.text);
    answer.result = IDCANCEL;
  }
  return answer;
}

}  // namespace platform::ui::qt
