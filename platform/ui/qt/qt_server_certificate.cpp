// The server-certificate prompt: the problem in one sentence, the certificate's names, validity
// and fingerprint, and the choice to go on or not. Storno is the default button, so a hasty Enter
// never accepts a certificate.
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

#include <any>

#include "platform/ui/qt/qt_dialog_service.h"
#include "platform/ui/server_certificate_prompt.h"

namespace platform::ui::qt {
namespace {

// Builds a QString from the UTF-16 units and their count, so no terminating zero is needed and an
// empty string gives an empty QString.
QString ToQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// PlainLabel: text from the server's certificate, shown as it is (never as markup).
QLabel* PlainLabel(const std::u16string& text, const char* name, QWidget* parent) {
  // The dialog is the parent, so it deletes the label when it goes out of scope. PlainText keeps
  // markup in certificate fields, such as a subject holding <b>, as literal characters. Mouse
  // selection lets the user copy a name or the fingerprint.
  auto* label = new QLabel(ToQString(text), parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

DialogAnswer ShowServerCertificatePrompt(const DialogRequest& request) {
  const auto* details = std::any_cast<ServerCertificateDetails>(&request.details);
  // Without ServerCertificateDetails in the request, no window is created and a
  // default-constructed answer comes back. The test at the end of the test file expects result 0
  // in that case.
  if (details == nullptr) return {};
  QDialog dialog(OwnerWidget(request.owner));
  dialog.setObjectName(QString::fromLatin1(kServerCertificateDialog.data(),
                                           static_cast<qsizetype>(kServerCertificateDialog.size())));
  dialog.setWindowTitle(ToQString(request.caption));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(PlainLabel(request.text, "text", &dialog));
  // Created without a parent; addLayout below hands it to the vertical layout, which then owns it.
  // Each addRow with a text creates its own unnamed label for the Czech caption.
  auto* form = new QFormLayout();
  form->addRow(QString::fromUtf8("Vydáno pro:"), PlainLabel(details->subject, "subject", &dialog));
  form->addRow(QString::fromUtf8("Vydal:"), PlainLabel(details->issuer, "issuer", &dialog));
  form->addRow(QString::fromUtf8("Platnost od:"),
               PlainLabel(details->valid_from, "valid_from", &dialog));
  form->addRow(QString::fromUtf8("Platnost do:"), PlainLabel(details->valid_to, "valid_to", &dialog));
  form->addRow(QString::fromUtf8("Otisk SHA-256:"),
               PlainLabel(details->sha256_fingerprint, "fingerprint", &dialog));
  layout->addLayout(form);
  // No standard buttons: both buttons are added with roles. The box emits accepted for the
  // AcceptRole button and rejected for the RejectRole one.
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* go_on =
      buttons->addButton(QString::fromUtf8("Pokračovat"), QDialogButtonBox::AcceptRole);
  go_on->setObjectName("accept");
  QPushButton* cancel = buttons->addButton(QString::fromUtf8("Storno"), QDialogButtonBox::RejectRole);
  cancel->setObjectName("cancel");
  // A focused auto-default button would take over as the default. Turning that off on Pokračovat
  // keeps Enter on Storno even when Pokračovat has focus.
  go_on->setAutoDefault(false);
  cancel->setDefault(true);
  cancel->setFocus();
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);

  DialogAnswer answer;
  // exec blocks in a nested event loop. Pokračovat is the only button with AcceptRole, so it alone
  // leads to accept(). Storno, Escape and the close box all end in reject(), which gives IDCANCEL.
  // No text is returned.
  answer.result = dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
  return answer;
}

}  // namespace platform::ui::qt
