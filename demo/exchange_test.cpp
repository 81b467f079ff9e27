// The demo against the test gateway through the real modules, driven as a person drives it:
// the portal and the crypto module registered, the signer in "MY", the gateway's CA trusted.
// A filing sent with "Odeslat podání" arrives signed; an SMS code request carries the password
// to the gateway but shows it hidden. With the portal's answer side, the result window shows
// the verified answer's identifier and output, and the server's certificate is taken over.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "demo/Main.h"
#include "demo/Output.h"
#include "demo/SMSCode.h"
#include "demo/session/modal_driver.h"
#include "platform/crypt/testing/test_signer.h"
#include "platform/crypt/testing/trusted_test_pki.h"
#include "portal/testing/portal_test_support.h"
#include "tests/gateway/test_gateway.h"
#include "tests/support/fresh_module.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

#ifndef NODRIM_DEMO_ANSWER_TESTS
#define NODRIM_DEMO_ANSWER_TESTS 0
#endif

namespace tarvelo_demo {
namespace {

using gateway_testing::FirstValue;
using gateway_testing::TestGateway;
using tarvelo::testing::BuiltModule;
using tarvelo::testing::RegisterModule;

QApplication& App() {
  static int argc = 1;
  static char name[] = "tarvelo_demo_exchange_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

QString Qs(const char* utf8) { return QString::fromUtf8(utf8); }

// What the result window showed.
struct Shown {
  bool seen = false;
  QString id_podani, chyba, varovani, vystup, vyzva, odpoved;
  std::vector<QString> boxes;
};

class DemoExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    // Each test meets the crypto module as a new process does: its engine keeps the stores of
    // the user state it met, so a copy left from another test would sign from that one's. The
    // module loaded here is the one COM activates: the same file, so the same engine.
    crypto_module_.emplace(BuiltModule("libVardec.so"));
    ASSERT_NE(crypto_module_->handle(), nullptr);
    ASSERT_TRUE(RegisterModule(BuiltModule("libVardec.so")));
    ASSERT_TRUE(RegisterModule(BuiltModule("libTarvelo.so")));
    crypt_testing::AddTestSignerToMy();
    crypto_module_->Export<long(long)>("SetCfgWarningDlgW")(0);  // no confirmation dialog
    // The answers carry no certificates: the gateway's issuing CA is provisioned with the root.
    ASSERT_NO_FATAL_FAILURE(crypt_testing::TrustTestPki());
    file_ = state_.root() / "podani.xml";
    ASSERT_TRUE(testing_support::WriteFileBytes(file_, "<data>Žluťoučký kůň</data>"));
    ASSERT_GT(gateway_.port(), 0);
    ::setenv("TARVELO_GATEWAY_HOST_PILOT", gateway_.HostPort().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TARVELO_GATEWAY_HOST_PILOT");
    crypto_module_.reset();  // the engine goes with this test's user state
  }

  // Drive: runs `clicks` on the window while a driver answers the file dialog, the SMS dialog
  // and message boxes, and reads the result window (saved as <png>.png).
  Shown Drive(TfrmMain& window, const std::function<void()>& clicks, const std::string& png,
              const char* sms_login = "jan", const char* sms_password = "tajné heslo") {
    Shown shown;
    ModalDriver driver([&](QWidget* modal) {
      if (auto* open = dynamic_cast<QFileDialog*>(modal)) {
        ChooseFile(open, QString::fromStdString(file_.string()));
      } else if (auto* sms = dynamic_cast<TfrmSMSCode*>(modal)) {
        sms->edtSMSLogin->setText(Qs(sms_login));
        sms->edtSMSPass->setText(Qs(sms_password));
        sms->btnZazadat->click();
      } else if (auto* box = dynamic_cast<QMessageBox*>(modal)) {
        shown.boxes.push_back(box->text());
        box->accept();
      } else if (auto* output = dynamic_cast<TfrmOutput*>(modal)) {
        Later(output, [&, output] {
          shown.seen = true;
          shown.id_podani = output->edtID_Podani->text();
          shown.chyba = output->edtChyba->text();
          shown.varovani = output->memoVarovani->toPlainText();
          shown.vystup = output->wbOutput->toPlainText().trimmed();
          shown.vyzva = output->MemoXMLIn->toPlainText();
          shown.odpoved = output->memoXMLOut->toPlainText();
          const std::filesystem::path path = std::filesystem::current_path() / (png + ".png");
          output->grab().save(QString::fromStdString(path.string()), "PNG");
          std::cout << "screenshot: " << path.string() << std::endl;
          output->btnOK->click();
        });
      }
    });
    clicks();
    return shown;
  }

  testing_support::ScopedUserState state_;
  std::optional<testing_support::FreshModule> crypto_module_;  // loaded for this test alone
  // The gateway accepts the SMS login, password and code the driver types.
  TestGateway gateway_{{.extra_args = {"--sms-login", "jan", "--sms-password", "tajné heslo",
                                       "--sms-code", "123456"}}};
  std::filesystem::path file_;
};

// Certificate, one file, "Odeslat podání": the visible exchange posts the filing signed, and
// the result window shows the request that went out.
TEST_F(DemoExchangeTest, FilingSentByClickArrivesSigned) {
  TfrmMain window;
  window.show();
  const Shown shown = Drive(window, [&] {
    window.chbCertAuth->click();
    window.btnAppendFileItem->click();
    window.btnOdeslat->click();
  }, "tarvelo_demo_filing_result");
  ASSERT_TRUE(shown.seen);
  EXPECT_TRUE(shown.boxes.empty());
  EXPECT_TRUE(shown.vyzva.contains(Qs("<Komunikace"))) << shown.vyzva.toStdString();
  EXPECT_TRUE(shown.vyzva.contains(Qs("-----BEGIN PKCS7-----")));
  const auto requests = gateway_.Requests();
  ASSERT_EQ(requests.size(), 2u) << "the filing, then the download of the certificate";
  EXPECT_EQ(FirstValue(requests[1], "path"), "/portal_sign.pem");
  EXPECT_EQ(FirstValue(requests[0], "signature"), "verified")
      << FirstValue(requests[0], "signature_detail");
  EXPECT_NE(gateway_.RequestText(1).find("Tarvelo_Demo"), std::string::npos);
  EXPECT_NE(gateway_.RequestText(1).find("2.7.2.45"), std::string::npos);
  if (!NODRIM_DEMO_ANSWER_TESTS) GTEST_SKIP() << "the answer checks need the answer side";
  EXPECT_EQ(shown.chyba, Qs("0"));
  EXPECT_EQ(shown.id_podani, Qs("4711"));
  EXPECT_EQ(shown.vystup, Qs("OK"));
  EXPECT_FALSE(shown.varovani.contains(Qs("Nepodařilo se ověřit podpis serveru")));
  EXPECT_TRUE(shown.odpoved.contains(Qs("<Komunikace>")));
  // The optional parameters were off: the edits now name the certificate found.
  EXPECT_EQ(window.edtZP_Cert_SN->text(), Qs("3001"));
}

// "Zažádat o SMS kód" and then a filing with the SMS code, both without a signature: the
// password reaches the gateway and is hidden in the window.
TEST_F(DemoExchangeTest, SmsRoadRequestsACodeAndSendsWithIt) {
  TfrmMain window;
  window.show();
  window.chbVisual->setChecked(false);  // the hidden calls
  const Shown asked = Drive(window, [&] { window.btnGetSMSCode->click(); },
                            "tarvelo_demo_sms_result");
  ASSERT_TRUE(asked.seen);
  EXPECT_TRUE(asked.boxes.empty());
  EXPECT_TRUE(asked.vyzva.contains(Qs("password=\"****\""))) << asked.vyzva.toStdString();
  EXPECT_EQ(window.edtSMSLogin->text(), Qs("jan"));
  ASSERT_EQ(gateway_.Requests().size(), 2u) << "the request, then the certificate";
  const std::string sms_request = gateway_.RequestText(1);
  EXPECT_NE(sms_request.find("<Sms-request login=\"amFu\" password=\""), std::string::npos);
  EXPECT_EQ(sms_request.find("password=\"****\""), std::string::npos) << "only the window hides it";
  EXPECT_EQ(FirstValue(gateway_.Requests()[0], "signature"), "none");

  window.edtSMSCode->setText(Qs("123456"));
  const Shown sent = Drive(window, [&] {
    window.btnAppendFileItem->click();
    window.btnOdeslat->click();
  }, "tarvelo_demo_sms_filing_result");
  ASSERT_TRUE(sent.seen);
  ASSERT_EQ(gateway_.Requests().size(), 4u);
  EXPECT_NE(gateway_.RequestText(3).find("<Sms-auth login=\"amFu\" smskod=\"123456\"/>"),
            std::string::npos);
  if (!NODRIM_DEMO_ANSWER_TESTS) GTEST_SKIP() << "the answer checks need the answer side";
  EXPECT_EQ(asked.chyba, Qs("0"));
  EXPECT_EQ(sent.chyba, Qs("0"));
  EXPECT_EQ(sent.id_podani, Qs("4711"));
}

}  // namespace
}  // namespace tarvelo_demo
