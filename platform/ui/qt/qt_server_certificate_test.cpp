// The server-certificate prompt on the offscreen platform: the problem and the certificate shown
// as plain text, Pokračovat as the only way to accept, and Storno (the default), Enter, Escape
// and the close box as refusals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <utility>

#include "platform/ui/qt/qt_application.h"
#include "platform/ui/qt/qt_dialog_service.h"
#include "platform/ui/server_certificate_prompt.h"
#include "tests/support/modal_widget.h"

namespace platform::ui::qt {
namespace {

// WhenPromptShown: once the prompt is the active modal widget, calls `action` with it.
void WhenPromptShown(std::function<void(QDialog*)> action) {
  // The string names the dialog the helper waits for. It has to agree with
  // kServerCertificateDialog, which the prompt sets as its dialog's object name.
  testing_support::WhenModalShown<QDialog>(std::move(action),
                                           QStringLiteral("platform.server_certificate"));
}

// The subject carries markup, so the plain-text check has something to catch. The text names the
// host the certificate was not issued for.
DialogRequest PromptRequest() {
  ServerCertificateDetails details;
  details.problem = ServerCertificateProblem::kName;
  details.host = u"127.0.0.1";
  details.subject = u"CN=<b>jiny.example</b>";
  details.issuer = u"CN=Zkušební vydávající CA";
  details.valid_from = u"Jan  1 00:00:00 2020 GMT";
  details.valid_to = u"Dec 31 23:59:59 2049 GMT";
  details.sha256_fingerprint = u"AB:CD";
  DialogRequest request;
  request.kind = std::string(kServerCertificateDialog);
  request.caption = u"Upozornění zabezpečení";
  request.text = u"Certifikát serveru nebyl vydán pro název 127.0.0.1.";
  request.details = details;
  return request;
}

// A missing label yields "(missing)" instead of a null dereference, so the EXPECT_EQ fails with a
// readable value.
QString Label(QDialog* dialog, const char* name) {
  auto* label = dialog->findChild<QLabel*>(name);
  return label ? label->text() : QString("(missing)");
}

class QtServerCertificateTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(EnsureApplication()); }
};

// All values are read inside the callback, while the dialog exists. reject() then ends exec, so
// Show returns IDCANCEL.
TEST_F(QtServerCertificateTest, ShowsTheProblemAndTheCertificateAsPlainText) {
  QString title, text, subject, issuer, to, fingerprint;
  bool plain = true;
  WhenPromptShown([&](QDialog* dialog) {
    title = dialog->windowTitle();
    text = Label(dialog, "text");
    subject = Label(dialog, "subject");
    issuer = Label(dialog, "issuer");
    to = Label(dialog, "valid_to");
    fingerprint = Label(dialog, "fingerprint");
    // Only named labels are checked. The unnamed ones are the form's row captions, which
    // QFormLayout creates itself with the default text format.
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      if (!label->objectName().isEmpty()) plain = plain && label->textFormat() == Qt::PlainText;
    }
    dialog->reject();
  });
  EXPECT_EQ(QtDialogService().Show(PromptRequest()).result, IDCANCEL);
  EXPECT_EQ(title, QString::fromUtf8("Upozornění zabezpečení"));
  // Only the host is required, not the exact wording of the sentence. On failure the whole text is
  // printed.
  EXPECT_TRUE(text.contains("127.0.0.1")) << text.toStdString();
  EXPECT_EQ(subject, QString("CN=<b>jiny.example</b>"));
  EXPECT_EQ(issuer, QString::fromUtf8("CN=Zkušební vydávající CA"));
  EXPECT_EQ(to, QString("Dec 31 23:59:59 2049 GMT"));
  EXPECT_EQ(fingerprint, QString("AB:CD"));
  EXPECT_TRUE(plain) << "certificate texts come from the server: never markup";
}

TEST_F(QtServerCertificateTest, OnlyPokracovatAccepts) {
  enum class End { kAccept, kStorno, kEnter, kEscape, kCloseBox };
  const struct {
    const char* what;
    End end;
    INT_PTR result;
  } cases[] = {
      {"Pokračovat", End::kAccept, IDOK},
      {"Storno", End::kStorno, IDCANCEL},
      {"Enter (Storno is the default)", End::kEnter, IDCANCEL},
      {"Escape", End::kEscape, IDCANCEL},
      {"close box", End::kCloseBox, IDCANCEL},
  };
  // A new callback is installed before each Show, so it is waiting when exec's event loop starts.
  // Show blocks until the callback ends the dialog.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WhenPromptShown([&](QDialog* dialog) {
      switch (c.end) {
        case End::kAccept: dialog->findChild<QPushButton*>("accept")->click(); break;
        case End::kStorno: dialog->findChild<QPushButton*>("cancel")->click(); break;
        // The key goes to the dialog, whose default button is Storno, so Enter refuses.
        case End::kEnter: QTest::keyClick(dialog, Qt::Key_Return); break;
        case End::kEscape: QTest::keyClick(dialog, Qt::Key_Escape); break;
        // close() sends a close event, which QDialog turns into reject().
        case End::kCloseBox: dialog->close(); break;
      }
    });
    EXPECT_EQ(QtDialogService().Show(PromptRequest()).result, c.result);
  }
}

TEST_F(QtServerCertificateTest, ARequestWithoutDetailsShowsNothing) {
  DialogRequest request = PromptRequest();
  // With the details emptied, the any_cast in the prompt yields null and no dialog is shown. No
  // callback is installed because none is needed.
  request.details.reset();
  EXPECT_EQ(QtDialogService().Show(request).result, 0);
}

}  // namespace
}  // namespace platform::ui::qt
