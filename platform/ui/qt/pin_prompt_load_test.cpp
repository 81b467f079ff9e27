// The PIN prompt over the whole road: the platform library shows its windowing side's prompt for
// PromptForPin and for an encrypted software key (made by the openssl tool) being opened, and
// without a display answers that no dialog could be shown.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QDialog>
#include <QLabel>
#include <functional>

#include "platform/crypt/cert_context.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/private_key.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/sys/last_error.h"
#include "platform/ui/display.h"
#include "platform/ui/pin_prompt.h"
#include "platform/ui/qt/testing/qt_pin_prompt_test_support.h"
#include "platform/win_error.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_user_state.h"

namespace platform::ui {
namespace {

using crypt::BioPtr;
using crypt::EvpPkeyPtr;
using crypt_testing::TestPki;
using qt::PinButton;
using qt::PinField;
using qt::TypeKeys;
using qt::WhenPinPromptShown;

// The passphrase of the key below, as the openssl tool was given it (UTF-8).
constexpr char kPassphrase[] = "Žluťoučký kůň";

// EncryptedSignKey: the "sign" certificate linked to its key, stored as the openssl tool
// encrypts it (PKCS#8, PBES2 with AES-256-CBC) under kPassphrase.
crypt::CertContextRef EncryptedSignKey() {
  BioPtr pem(BIO_new_file((TestPki() / "sign.key.pem").c_str(), "r"));
  EvpPkeyPtr key(PEM_read_bio_PrivateKey(pem.get(), nullptr, nullptr, nullptr));
  crypt::KeyLink link;
  EXPECT_TRUE(crypt::StoreSoftwareKey(key.get(), std::nullopt, &link));
  const testing_support::ProcessResult encrypted = testing_support::RunProcess(
      {"openssl", "pkcs8", "-topk8", "-v2", "aes-256-cbc", "-in",
       (TestPki() / "sign.key.pem").string(), "-passout", std::string("pass:") + kPassphrase});
  EXPECT_TRUE(encrypted.ok()) << encrypted.err;
  EXPECT_TRUE(crypt_testing::WriteOwnerOnlyFile(
      crypt::SoftwareKeyFolder() / (link.container + ".key"), encrypted.out));
  return crypt::CertContext::FromDer(testing_support::ReadFileBytes(TestPki() / "sign.cert.der"))
      ->WithKeyLink(link);
}

class PinPromptLoadTest : public ::testing::Test {
 protected:
  // The first request for windows loads the windowing side, which makes the application object
  // that the prompt's timers need.
  void SetUp() override { ASSERT_TRUE(WindowsAvailable()); }
};

TEST_F(PinPromptLoadTest, PromptForPinShowsTheWindowingSidesDialog) {
  QString title, text;
  WhenPinPromptShown([&](QDialog* dialog) {
    title = dialog->windowTitle();
    text = dialog->findChild<QLabel*>("text")->text();
    TypeKeys(PinField(dialog), QString::fromUtf8(kPassphrase));
    PinButton(dialog, QDialogButtonBox::Ok)->click();
  });
  std::string pin;
  EXPECT_EQ(PromptForPin(nullptr, u"Heslo", u"CN=Jan Novák", &pin), IDOK);
  EXPECT_TRUE(pin == kPassphrase) << "secret differs (" << pin.size() << " bytes)";
  EXPECT_EQ(title, QString("Heslo"));
  EXPECT_EQ(text, QString::fromUtf8("CN=Jan Novák"));

  WhenPinPromptShown([](QDialog* dialog) {
    TypeKeys(PinField(dialog), "x");
    PinButton(dialog, QDialogButtonBox::Cancel)->click();
  });
  EXPECT_EQ(PromptForPin(nullptr, u"Heslo", u"CN=Jan Novák", &pin), IDCANCEL);
  EXPECT_TRUE(pin.empty());
}

TEST_F(PinPromptLoadTest, EncryptedKeyOpensWithThePassphraseTypedIn) {
  testing_support::ScopedUserState state;
  crypt::CertContextRef cert = EncryptedSignKey();
  ASSERT_TRUE(cert);
  struct Case {
    const char* what;
    const char* typed;  // null: Storno
    DWORD error;        // 0: the key is opened
    int prompts;        // how often the prompt is shown
  };
  const Case cases[] = {
      {"right passphrase", kPassphrase, 0, 1},
      // Asked again after each wrong one, three times in all.
      {"wrong passphrase", "Zlutoucky kun", static_cast<DWORD>(ERROR_INVALID_PASSWORD), 3},
      {"Storno", nullptr, static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int shown = 0;
    std::function<void(QDialog*)> answer = [&](QDialog* dialog) {
      ++shown;
      if (c.typed == nullptr) {
        PinButton(dialog, QDialogButtonBox::Cancel)->click();
      } else {
        TypeKeys(PinField(dialog), QString::fromUtf8(c.typed));
        PinButton(dialog, QDialogButtonBox::Ok)->click();
      }
      // Armed again only for the prompts expected, so no watcher outlives the case.
      if (shown < c.prompts) WhenPinPromptShown(answer);
    };
    WhenPinPromptShown(answer);
    SetLastError(0);
    EvpPkeyPtr key = crypt::AcquirePrivateKey(*cert);
    EXPECT_EQ(static_cast<bool>(key), c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(shown, c.prompts);
  }
}

TEST(PinPromptNoDisplayTest, PromptAndEncryptedKeyGetNoDialogSupport) {
  testing_support::ScopedUserState state;
  crypt::CertContextRef cert = EncryptedSignKey();
  ASSERT_TRUE(cert);
  testing_support::ScopedEnv env;
  env.NoDisplay();
  std::string pin = "stale";
  EXPECT_EQ(PromptForPin(nullptr, u"Heslo", u"CN=Jan Novák", &pin), 0);
  EXPECT_TRUE(pin.empty());
  SetLastError(0);
  EXPECT_FALSE(crypt::AcquirePrivateKey(*cert));
  // The platform says that no dialog could be shown, not that the user cancelled.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_SILENT_CONTEXT));
}

}  // namespace
}  // namespace platform::ui
