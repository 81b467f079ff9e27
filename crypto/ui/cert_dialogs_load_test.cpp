// The whole road on the offscreen platform: the engine loads the module's windowing library
// from beside itself and the user answers the real dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTreeWidget>
#include <functional>

#include "crypto/certs/cert_codec.h"
#include "crypto/certs/cert_dialogs.h"
#include "crypto/certs/cert_selection.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/ui/testing/dialog_test_support.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/text/code_page.h"
#include "platform/ui/display.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

using crypt_testing::TestPki;
using testing_support::ReadFileBytes;
using vardec::ui_testing::WhenShown;

// A key link is set on the added certificate before the engine asks for the default key-exchange
// certificate. The dialog is then expected to offer exactly that one row.
TEST(CertDialogsLoadTest, TheEngineShowsTheModulesOwnDialogs) {
  testing_support::ScopedUserState state;
  ASSERT_TRUE(platform::ui::WindowsAvailable());
  ASSERT_TRUE(vardec::certs::LoadCertDialogs());
  CCryptoContext engine;
  CertContextRef cert;
  ASSERT_TRUE(engine.OpenMyStore()->AddCertificate(
      ReadFileBytes(TestPki() / "sign.cert.der"), platform::crypt::AddDisposition::kAlways, &cert));
  ASSERT_TRUE(
      engine.OpenMyStore()->SetKeyLink(*cert, platform::crypt::KeyLink{"p", "k", 0, 1, {}}));

  QString title;
  int rows = -1;
  // The handler records the title and the row count, then accepts the dialog so that the modal
  // call returns.
  WhenShown([&](QDialog* dialog) {
    title = dialog->windowTitle();
    rows = dialog->findChild<QTreeWidget*>("certificates")->topLevelItemCount();
    dialog->accept();
  });
  // The dialog opens with its first row current, so accepting it picks the only certificate. The
  // call is expected to return 0.
  EXPECT_EQ(vardec::certs::SetDefaultCertSenderKeyExchange(engine), 0);
  EXPECT_EQ(title, QString::fromUtf8("Implicitní šifrovací certifikát odesílatele"));
  EXPECT_EQ(rows, 1);

  std::string pem;
  vardec::certs::EncodeCertBase64(cert->der(), &pem);
  QString view_title;
  // The view of the default just chosen is expected to carry the same caption as the selection.
  WhenShown([&](QDialog* dialog) {
    view_title = dialog->windowTitle();
    dialog->accept();
  });
  EXPECT_EQ(vardec::certs::ShowDefaultCertSenderKeyExchange(engine), 0);
  EXPECT_EQ(view_title, QString::fromUtf8("Implicitní šifrovací certifikát odesílatele"));
}

}  // namespace
