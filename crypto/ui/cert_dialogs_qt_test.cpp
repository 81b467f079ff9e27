// The certificate dialogs on the offscreen platform: the list offered, a row chosen with OK,
// Cancel, the view's fields against the openssl tool, and the wait pointer while it opens.
#include "crypto/ui/cert_dialogs_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <functional>

#include "crypto/certs/cert_dialogs.h"
#include "crypto/ui/testing/dialog_test_support.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/ui/window_types.h"
#include "tests/support/child_process.h"
#include "tests/support/clipped_texts.h"
#include "tests/support/read_file.h"

namespace {

using crypt_testing::TestPki;
using testing_support::ReadFileBytes;
using vardec::certs::SelectCertificateChoice;
using vardec::certs::SelectCertificateDetails;
using vardec::certs::ViewCertificateDetails;
using vardec::ui_testing::App;
using vardec::ui_testing::WhenShown;

// Loads "<name>.cert.der" from the test PKI as a certificate context.
CertContextRef Cert(const char* name) {
  return platform::crypt::CertContext::FromDer(
      ReadFileBytes(TestPki() / (std::string(name) + ".cert.der")));
}

class CertDialogsQtTest : public testing::Test {
 protected:
  // A widget application is made to exist first: without one, Show returns 0 and shows nothing.
  void SetUp() override { App(); }
  vardec::ui::CertDialogService service_;
};

TEST_F(CertDialogsQtTest, SelectionListsTheOfferedCertificatesAndReturnsTheRowChosen) {
  platform::ui::DialogRequest request;
  request.kind = std::string(vardec::certs::kSelectCertificateDialog);
  request.caption = u"Implicitní podepisovací certifikát odesílatele";
  request.text = u"Vyberte certifikát, kterým budete podepisovat.";
  request.details = SelectCertificateDetails{{Cert("sign"), Cert("tls")}, 28};
  QString title, first_row;
  int rows = 0;
  WhenShown([&](QDialog* dialog) {
    title = dialog->windowTitle();
    auto* list = dialog->findChild<QTreeWidget*>("certificates");
    rows = list->topLevelItemCount();
    first_row = list->topLevelItem(0)->text(0) + "|" + list->topLevelItem(0)->text(1);
    // The second row is made current before OK, so index 1 is expected back.
    list->setCurrentItem(list->topLevelItem(1));
    // Every text the dialog shows clipped is reported as a failure.
    for (const std::string& cut : nodrim_testing::ClippedTexts(dialog)) ADD_FAILURE() << cut;
    dialog->accept();
  });
  platform::ui::DialogAnswer answer = service_.Show(request);
  EXPECT_EQ(title, QString::fromUtf8("Implicitní podepisovací certifikát odesílatele"));
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(first_row, QString::fromUtf8("Jan Novák|Zkušební vydávající CA"));
  ASSERT_EQ(answer.result, IDOK);
  EXPECT_EQ(std::any_cast<SelectCertificateChoice>(answer.details).index, 1u);

  // Rejecting the same dialog must give IDCANCEL.
  WhenShown([](QDialog* dialog) { dialog->reject(); });
  EXPECT_EQ(service_.Show(request).result, IDCANCEL);
}

TEST_F(CertDialogsQtTest, ViewShowsTheCertificatesFields) {
  platform::ui::DialogRequest request;
  request.kind = std::string(vardec::certs::kViewCertificateDialog);
  // The chain is empty, so the view has no chain tree.
  request.details = ViewCertificateDetails{Cert("sign"), 0, {}};
  QString subject, serial, extensions;
  WhenShown([&](QDialog* dialog) {
    subject = dialog->findChild<QLabel*>("subject")->text();
    serial = dialog->findChild<QLabel*>("serial")->text();
    extensions = dialog->findChild<QPlainTextEdit*>("extensions")->toPlainText();
    for (const std::string& cut : nodrim_testing::ClippedTexts(dialog)) ADD_FAILURE() << cut;
    dialog->accept();
  });
  EXPECT_EQ(service_.Show(request).result, IDOK);
  // The subject is in X.500 string form, with E for the e-mail attribute.
  EXPECT_EQ(subject,
            QString::fromUtf8("C=CZ, O=Zkušební s.r.o., CN=Jan Novák, E=jan.novak@example.com"));
  // The serial and extension names as the openssl tool prints them.
  const std::string text = testing_support::RunProcess({"openssl", "x509", "-in",
                                                        (TestPki() / "sign.cert.pem").string(),
                                                        "-noout", "-serial"})
                               .out;
  // The tool prints "serial=" followed by uppercase hex and a newline, so SerialText must match it
  // character for character.
  EXPECT_EQ("serial=" + serial.toStdString() + "\n", text);
  EXPECT_TRUE(extensions.contains("Key Usage")) << extensions.toStdString();
  // The wait pointer is up while the view is being shown and gone once it is.
  struct ShowWatch : QObject {
    int shape_at_show = -1;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Show && watched->objectName() == "vardec.view_certificate") {
        shape_at_show = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : -1;
      }
      return false;
    }
  } watch;
  App().installEventFilter(&watch);
  bool cleared_when_up = false;
  // By the time the handler sees the shown dialog, the wait pointer is expected to be gone
  // already.
  WhenShown([&](QDialog* dialog) {
    cleared_when_up = QApplication::overrideCursor() == nullptr;
    dialog->accept();
  });
  EXPECT_EQ(service_.Show(request).result, IDOK);
  App().removeEventFilter(&watch);
  EXPECT_EQ(watch.shape_at_show, Qt::WaitCursor);
  EXPECT_TRUE(cleared_when_up);
  // Nothing is left on the override stack afterwards, so the pointer was restored exactly once.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Other kinds are not this service's.
  request.kind = "crypto.other";
  // A kind other than selection or view gets a zero result without any dialog.
  EXPECT_EQ(service_.Show(request).result, 0);
}

}  // namespace
