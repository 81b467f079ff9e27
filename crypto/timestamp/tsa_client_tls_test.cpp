// The time-stamp client over HTTPS against the test TSA: each server-certificate problem put to
// the user with its class and the server's certificate, retried once when accepted (and then only
// for that problem), cancelled without a display; and the client certificate a server requires,
// taken from the default or the user's choice, as the server received it.
#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "crypto/certs/cert_dialogs.h"
#include "crypto/certs/default_certs.h"
#include "crypto/create/create_operation.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/timestamp/testing/prepared_tsa.h"
#include "crypto/timestamp/time_stamp.h"
#include "crypto/timestamp/testing/tsa_responder_process.h"
#include "crypto/timestamp/testing/tsa_user_option.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/private_key.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/registry/registry.h"
#include "platform/sys/last_error.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/server_certificate_prompt.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_user_state.h"

namespace {

using tsa_testing::SetTsaUserOption;

namespace fs = std::filesystem;
using platform::ui::ServerCertificateDetails;
using platform::ui::ServerCertificateProblem;
using tsa_testing::ResponderOptions;
using tsa_testing::TsaResponderProcess;

// DerOfPem: the first certificate of a PEM file as DER, by the openssl tool.
std::vector<BYTE> DerOfPem(const fs::path& pem) {
  const testing_support::ProcessResult der =
      testing_support::RunProcess({"openssl", "x509", "-in", pem.string(), "-outform", "DER"});
  if (!der.ok()) return {};
  return {der.out.begin(), der.out.end()};
}

class TsaClientTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = state_.root() / "tsa-tls-test";
    fs::create_directories(folder_);
    ASSERT_NO_FATAL_FAILURE(tsa_testing::PrepareTestTsa(folder_));
    platform::crypt::CertStoreRef root =
        platform::crypt::CertStore::OpenSystem(platform::crypt::kStoreRoot);
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->AddCertificate(
        testing_support::ReadFileBytes(crypt_testing::TestPki() / "root-ca.cert.der"),
        platform::crypt::AddDisposition::kUseExisting));
    CCryptoContext& e = vardec::Engine();
    e.CloseStores(kCloseMyStore | kCloseAddressBookStore);  // this test's user state
    ASSERT_EQ(e.SetCfgTimeStampHashAlgorithmNumber(6), 0);
    ASSERT_EQ(e.SetCfgVerifyTimeStamp(0), 0);  // the TSA's certificate is its own root
  }
  void TearDown() override {
    CCryptoContext& e = vardec::Engine();
    e.SetCfgTimeStampHashAlgorithmNumber(4);
    e.SetCfgVerifyTimeStamp(1);
    e.ReleaseAllLastCerts();
    e.CloseStores(kCloseMyStore | kCloseAddressBookStore);
  }

  // TimeStamp: the TimeStamp member's work over a short text against `tsa`.
  LONG TimeStamp(const TsaResponderProcess& tsa) {
    SetTsaUserOption(u"TsaServer", tsa.Url());
    BSTR input = SysAllocString(u"data");
    BSTR output = nullptr;
    const LONG e = vardec::create::RunCreateOperation(vardec::Engine(), input, &output, 0,
                                                      vdTimeStamp, 0, nullptr);
    SysFreeString(input);
    SysFreeString(output);
    return e;
  }

  // AddClientCertificateToMy: a self-signed TLS client certificate with its key in "MY"; its
  // PEM file (the CA the responder requires) goes to *pem.
  platform::crypt::CertContextRef AddClientCertificateToMy(fs::path* pem) {
    *pem = folder_ / "client.cert.pem";
    const fs::path key_file = folder_ / "client.key.pem";
    const testing_support::ProcessResult made = testing_support::RunProcess(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
         "/CN=Klient razitka", "-keyout", key_file.string(), "-out", pem->string(), "-addext",
         "extendedKeyUsage=clientAuth", "-addext", "keyUsage=critical,digitalSignature"});
    if (!made.ok()) return nullptr;
    auto cert = platform::crypt::CertContext::FromDer(DerOfPem(*pem));
    const platform::crypt::BioPtr bio(BIO_new_file(key_file.c_str(), "r"));
    const platform::crypt::EvpPkeyPtr key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    platform::crypt::KeyLink link;
    if (!cert || !key || !platform::crypt::StoreSoftwareKey(key.get(), std::nullopt, &link))
      return nullptr;
    platform::crypt::CertContextRef stored;
    if (!platform::crypt::CertStore::OpenSystem(platform::crypt::kStoreMy)
             ->AddCertificateContext(cert->WithKeyLink(link),
                                     platform::crypt::AddDisposition::kAlways, &stored))
      return nullptr;
    return stored;
  }

  testing_support::ScopedUserState state_;
  fs::path folder_;
};

TEST_F(TsaClientTlsTest, ServerCertificateProblemsArePutToTheUserWithTheCertificate) {
  struct Row {
    const char* tls;
    std::optional<ServerCertificateProblem> problem;  // none: no prompt
    INT_PTR answer;
    LONG number;
  } rows[] = {
      {"good", std::nullopt, 0, 0},                                 // trusted: no prompt at all
      {"expired", ServerCertificateProblem::kDate, IDOK, 0},        // accepted: sent again
      {"wrong-name", ServerCertificateProblem::kName, IDOK, 0},
      {"unknown-ca", ServerCertificateProblem::kIssuer, IDOK, 0},
      {"expired", ServerCertificateProblem::kDate, IDCANCEL, 12},   // refused by the user
      {"wrong-name", ServerCertificateProblem::kName, IDCANCEL, 12},
      {"unknown-ca", ServerCertificateProblem::kIssuer, IDCANCEL, 12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.tls) + (row.answer == IDOK ? " accepted" : " refused"));
    const fs::path folder = folder_ / (std::string(row.tls) + std::to_string(row.answer));
    fs::create_directories(folder);
    fs::create_directory_symlink(folder_ / "tsa", folder / "tsa");
    TsaResponderProcess tsa(folder, ResponderOptions{"none", row.tls});
    ASSERT_GT(tsa.port(), 0);
    platform::ui::ScriptedDialogs dialogs;
    dialogs.QueueResult(row.answer);
    EXPECT_EQ(TimeStamp(tsa), row.number);
    EXPECT_EQ(vardec::Engine().lastError.GetNumber(), row.number);

    const auto requests = dialogs.Requests();
    ASSERT_EQ(requests.size(), row.problem ? 1u : 0u);
    // Only an accepted (or trusted) server ever received the time-stamp request, once.
    EXPECT_EQ(fs::exists(tsa.Record("request-1.der")), row.number == 0);
    EXPECT_FALSE(fs::exists(tsa.Record("request-2.der")));
    if (!row.problem) continue;
    EXPECT_EQ(requests[0].kind, platform::ui::kServerCertificateDialog);
    const auto* details = std::any_cast<ServerCertificateDetails>(&requests[0].details);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->problem, *row.problem);
    EXPECT_TRUE(details->host == u"127.0.0.1");
    // The certificate shown is the one the server presented, as openssl reads its file.
    const std::vector<BYTE> served = DerOfPem(tsa.Record("server.cert.pem"));
    ASSERT_FALSE(served.empty());
    EXPECT_TRUE(details->certificate == served);
    EXPECT_NE(details->subject.find(u"CN="), std::u16string::npos);
    EXPECT_EQ(details->sha256_fingerprint.size(), 32u * 3 - 1);
    EXPECT_NE(requests[0].text.find(u"127.0.0.1"), std::u16string::npos);
  }
}

// The server address as the platform's URL cracking reads it: the scheme in any case, a user
// name (and password) taken off and never sent. The settings are checked field by field and the
// test TSA, which records every request's headers, says what it received.
TEST_F(TsaClientTlsTest, TheServerAddressTakesAnySchemeCaseAndSendsNoCredentials) {
  struct Row {
    const char* tls;
    const char* scheme;
    const char* user;  // what goes before "@", or null
  } rows[] = {
      {"good", "HTTPS", nullptr},         // upper case
      {"good", "Https", "user"},          // mixed case, a user name
      {"good", "https", "user:secret"},   // a user name and a password
      {"none", "HTTP", "jan.novak:heslo"},
      {"none", "hTtP", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.scheme) + " " + (row.user ? row.user : "-"));
    const fs::path folder = folder_ / (std::string(row.scheme) + (row.user ? "-user" : ""));
    fs::create_directories(folder);
    fs::create_directory_symlink(folder_ / "tsa", folder / "tsa");
    TsaResponderProcess tsa(folder, ResponderOptions{"none", row.tls});
    ASSERT_GT(tsa.port(), 0);
    const std::string port = std::to_string(tsa.port());
    const std::string address = std::string(row.scheme) + "://" +
                                (row.user ? std::string(row.user) + "@" : "") + "127.0.0.1:" +
                                port + "/tsa";
    SetTsaUserOption(u"TsaServer", std::u16string(address.begin(), address.end()));
    CTsaSettings settings;
    ASSERT_EQ(settings.LoadTsaSettings(), 0);
    EXPECT_EQ(settings.secure, std::string(row.tls) != "none");
    EXPECT_EQ(settings.host, "127.0.0.1");
    EXPECT_EQ(settings.port, tsa.port());
    EXPECT_EQ(settings.path, "/tsa");
    EXPECT_EQ(settings.url, tsa.Url());

    BSTR input = SysAllocString(u"data");
    BSTR output = nullptr;
    EXPECT_EQ(vardec::create::RunCreateOperation(vardec::Engine(), input, &output, 0,
                                                 vdTimeStamp, 0, nullptr),
              0);
    SysFreeString(input);
    SysFreeString(output);
    const std::string headers = testing_support::ReadFileText(tsa.Record("request-1.headers"));
    EXPECT_EQ(headers.rfind("POST /tsa HTTP/1.0\n", 0), 0u) << headers;
    EXPECT_EQ(headers.find("Authorization"), std::string::npos) << headers;
    if (row.user) {
      EXPECT_EQ(headers.find(row.user), std::string::npos) << headers;
    }
  }
  // What cracking refuses stays refused.
  for (const char* address : {"ftp://127.0.0.1/tsa", "https://user@/tsa", "https:/127.0.0.1/tsa",
                              "http://127.0.0.1:0/tsa", "http://user@:80/tsa"}) {
    SCOPED_TRACE(address);
    SetTsaUserOption(u"TsaServer", std::u16string(address, address + std::strlen(address)));
    CTsaSettings settings;
    EXPECT_EQ(settings.LoadTsaSettings(), 7002);
  }
}

TEST_F(TsaClientTlsTest, AnAcceptedProblemCoversOnlyItsClass) {
  // A self-signed certificate for another name: the issuer is accepted, the name is not waved
  // through with it, and the user is not asked a second time.
  TsaResponderProcess tsa(folder_, ResponderOptions{"none", "unknown-ca-wrong-name"});
  ASSERT_GT(tsa.port(), 0);
  platform::ui::DialogAnswer accept;
  accept.result = IDOK;
  platform::ui::ScriptedDialogs dialogs(accept);
  EXPECT_EQ(TimeStamp(tsa), 7502);
  const auto requests = dialogs.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto* details = std::any_cast<ServerCertificateDetails>(&requests[0].details);
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->problem, ServerCertificateProblem::kIssuer);
  EXPECT_FALSE(fs::exists(tsa.Record("request-1.der")));
}

// Nobody could be asked, so nobody cancelled: the refused certificate's own number (1002, the
// certificate has expired), and the platform error saying no window could be shown.
TEST_F(TsaClientTlsTest, WithoutADisplayTheProblemFailsWithItsNumberAndSaysWhy) {
  testing_support::ScopedEnv env;
  env.NoDisplay();
  TsaResponderProcess tsa(folder_, ResponderOptions{"none", "expired"});
  ASSERT_GT(tsa.port(), 0);
  EXPECT_EQ(TimeStamp(tsa), 1002);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION));
  EXPECT_FALSE(fs::exists(tsa.Record("request-1.der")));
}

TEST_F(TsaClientTlsTest, AServerAskingForAClientCertificateReceivesTheDefaultOrTheChosenOne) {
  enum class Default { kSet, kNone };
  struct Row {
    const char* what;
    Default default_cert;
    std::optional<INT_PTR> choice;  // the selection dialog's answer; none: no dialog expected
    LONG number;
  } rows[] = {
      {"the default sender-authentication certificate", Default::kSet, std::nullopt, 0},
      {"no default: the user's choice, saved as the default", Default::kNone, IDOK, 0},
      {"no default and no choice", Default::kNone, IDCANCEL, 3014},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing_support::ScopedUserState user;
    CCryptoContext& e = vardec::Engine();
    e.CloseStores(kCloseMyStore | kCloseAddressBookStore);
    folder_ = user.root() / "tsa-tls-client";
    fs::create_directories(folder_);
    ASSERT_NO_FATAL_FAILURE(tsa_testing::PrepareTestTsa(folder_));
    ASSERT_TRUE(platform::crypt::CertStore::OpenSystem(platform::crypt::kStoreRoot)
                    ->AddCertificate(testing_support::ReadFileBytes(crypt_testing::TestPki() /
                                                                    "root-ca.cert.der"),
                                     platform::crypt::AddDisposition::kUseExisting));
    fs::path client_pem;
    platform::crypt::CertContextRef client = AddClientCertificateToMy(&client_pem);
    ASSERT_TRUE(client);
    if (row.default_cert == Default::kSet) {
      ASSERT_EQ(vardec::certs::SaveDefaultCert(e, client, vdCertSenderAuthentication, 0), 0);
    }
    TsaResponderProcess tsa(folder_, ResponderOptions{"none", "good", client_pem});
    ASSERT_GT(tsa.port(), 0);
    platform::ui::ScriptedDialogs dialogs;
    if (row.choice) {
      platform::ui::DialogAnswer answer;
      answer.result = *row.choice;
      answer.details = vardec::certs::SelectCertificateChoice{0};
      dialogs.Queue(answer);
    }
    EXPECT_EQ(TimeStamp(tsa), row.number);

    const auto requests = dialogs.Requests();
    ASSERT_EQ(requests.size(), row.choice ? 1u : 0u);
    if (row.choice) {
      EXPECT_EQ(requests[0].kind, vardec::certs::kSelectCertificateDialog);
    }
    if (row.number != 0) {
      EXPECT_FALSE(fs::exists(tsa.Record("request-1.der")));
      continue;
    }
    // The server verified and recorded the certificate it received: ours.
    EXPECT_TRUE(testing_support::ReadFileBytes(tsa.Record("client-1.der")) == DerOfPem(client_pem));
    LONG number = -1;
    CertContextRef kept =
        vardec::certs::LoadDefaultCert(e, &number, vdCertSenderAuthentication | vdCertDefault, 0);
    ASSERT_TRUE(kept) << number;
    EXPECT_TRUE(kept->IsIdentical(*client));
    e.CloseStores(kCloseMyStore | kCloseAddressBookStore);
  }
}

}  // namespace
