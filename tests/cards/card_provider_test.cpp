// Card providers end to end, with a SoftHSM2 token as the card: a container with a certificate
// and its key pair and a second container with a key pair only. The token is made afresh for
// every test by softhsm2-util and pkcs11-tool; what the module did to it is read back with
// pkcs11-tool, and its signatures and decryptions are checked against the openssl tool.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crypto/com/palvex_ops.h"
#include "crypto/csp/csp_dialog.h"
#include "crypto/csp/csp_select.h"
#include "crypto/engine/ccrypt_hash.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/message_table.h"
#include "platform/com/bstr.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/registry/registry.h"
#include "platform/sys/last_error.h"
#include "platform/ui/message_box.h"
#include "platform/ui/pin_prompt.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/window_types.h"
#include "platform/win_error.h"
#include "tests/cards/card_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

using namespace card_testing;

// CardLog: the module's log, going to a file from the engine's start. The engine opens its log
// once per process, so this is switched on before any test of the program runs, in whatever
// order they run, and removed after the last.
class CardLog : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = testing_support::MakeTempDir("nodrim-card-log-");
    file_ = root_ / "vardec.log";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Trelvik\\Nodrim\\Logging", 0, nullptr,
                              0, KEY_WRITE, nullptr, &key, nullptr),
              0);
    const DWORD on = 1;
    RegSetValueExA(key, "Log", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    const std::string path = file_.string();
    RegSetValueExA(key, "LogFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>(path.size() + 1));
    RegCloseKey(key);
    vardec::Engine();
    // As the module does when it is loaded: the ASN.1 library hashes with the engine's hashes.
    InstallCryptHashForAsn();
  }
  void TearDown() override { fs::remove_all(root_); }

  // File: the log file.
  static const fs::path& File() { return file_; }

 private:
  static inline fs::path root_;
  static inline fs::path file_;
};
[[maybe_unused]] ::testing::Environment* const card_log =
    ::testing::AddGlobalTestEnvironment(new CardLog);

TEST_F(CardProvider, SelectionLinksTheCardCertificateToItsKeyOnTheCard) {
  EXPECT_EQ(Put(kICaW), 0);
  EXPECT_EQ(Get(), (std::pair<LONG, std::string>{0, kICa}));
  const auto certs = vardec::Engine().myStore->Certificates();
  ASSERT_EQ(certs.size(), 1u);  // the key-only container shows nothing
  EXPECT_EQ(certs[0]->der(), testing_support::ReadFileBytes(pki_ / "sign.cert.der"));
  ASSERT_TRUE(certs[0]->key_link().has_value());
  const platform::crypt::KeyLink& link = *certs[0]->key_link();
  EXPECT_EQ(link.provider, kICa);
  EXPECT_EQ(link.container, "Jan Novak");
  EXPECT_EQ(link.provider_type, 1u);
  EXPECT_EQ(link.key_spec, platform::crypt::AT_KEYEXCHANGE);  // the key may decrypt
  EXPECT_EQ(link.kind, platform::crypt::KeyKind::kPkcs11);
  // Selecting never logs in.
  EXPECT_TRUE(PinPrompts().empty());
  // SetPresentCardCSP finds the same card through the first provider.
  EXPECT_EQ(vardec::face::SetPresentCardCSP(), 0);
  EXPECT_EQ(vardec::Engine().cspKind, 1);
}

TEST_F(CardProvider, SignatureMadeOnTheCardVerifiesWithOpenssl) {
  ASSERT_EQ(Put(kICaW), 0);
  const fs::path der = work_ / "abc.p7s", content = work_ / "abc.txt";
  ASSERT_TRUE(testing_support::WriteFileBytes(content, "abc"));
  ASSERT_EQ(SignAbc(der), 0) << testing_support::ReadFileText(CardLog::File());
  const testing_support::ProcessResult verify = testing_support::RunProcess(
      {"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", der.string(), "-content",
       content.string(), "-CAfile", (pki_ / "ca-chain.pem").string(), "-purpose", "any", "-out",
       "/dev/null"});
  EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
  // The PIN was asked once, naming the certificate's holder, and is in no log line.
  const auto prompts = PinPrompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_NE(prompts[0].text.find(u"CN="), std::u16string::npos);
  const std::string log = testing_support::ReadFileText(CardLog::File());
  EXPECT_NE(log.find("*** CryptKeyProvInfo ***"), std::string::npos);
  EXPECT_NE(log.find("Container: Jan Novak"), std::string::npos);
  // The provider dump lists the token's mechanisms; it asked for no second PIN (above).
  EXPECT_NE(log.find("*** CryptGetProvParam ***\r\nCSP Name: " + std::string(kICa)),
            std::string::npos);
  EXPECT_NE(log.find("RSA_PKCS - RSA PKCS #1 v1.5: Key length min: "), std::string::npos);
  EXPECT_NE(log.find("CfgSignatureHashAlgorithmNumber: "), std::string::npos);
  EXPECT_EQ(log.find(kPin), std::string::npos);
}

// Labels name containers but need not be unique, and a private key's label shows only after
// the login: each certificate signs with the key of its own CKA_ID, which must be its key.
TEST_F(CardProvider, EachCardCertificateSignsWithItsOwnKey) {
  WriteObjects({
      // id 03: the encryption certificate and its key pair, labelled as container 01 is.
      {PkiFile("encrypt.key.der"), "privkey", "03", "Jan Novak", {"--usage-sign"}},
      {PublicKeyDer("encrypt").string(), "pubkey", "03", "Jan Novak", {}},
      {PkiFile("encrypt.cert.der"), "cert", "03", "Jan Novak", {}},
      // id 04: an unlabelled certificate, its private key labelled, no public key object.
      {PkiFile("tls.key.der"), "privkey", "04", "pozdni stitek", {"--usage-sign"}},
      {PkiFile("tls.cert.der"), "cert", "04", "", {}},
      // id 05: a certificate whose id holds the private half of another certificate's key.
      {PkiFile("sign.key.der"), "privkey", "05", "cizi klic", {"--usage-sign"}},
      {PkiFile("tsa.cert.der"), "cert", "05", "cizi klic", {}},
  });
  ASSERT_EQ(Put(kICaW), 0);
  ASSERT_EQ(vardec::Engine().myStore->Certificates().size(), 4u);
  const struct {
    const char* cert;
    LONG number;
    const char* why;
  } rows[] = {
      {"sign", 0, "the first of two containers labelled alike"},
      {"encrypt", 0, "the second of two containers labelled alike"},
      {"tls", 0, "named by its id before the login, by its key's label after it"},
      {"tsa", 502, "the key under its id is not its key: refused, nothing signed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.cert) + ": " + row.why);
    const fs::path der = work_ / (std::string(row.cert) + ".p7s");
    ASSERT_EQ(SignAbc(der, row.cert), row.number)
        << testing_support::ReadFileText(CardLog::File());
    EXPECT_EQ(vardec::face::get_LastErrorNumber(), row.number);
    if (row.number != 0) {
      EXPECT_FALSE(fs::exists(der));
      continue;
    }
    const testing_support::ProcessResult verify = VerifyAbc(der);
    EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
  }
  // Links kept in the personal store name the provider and the container only: the key is
  // found through the certificate's own object on the card, and checked the same way.
  ASSERT_EQ(Put(u""), 0);
  const struct {
    const char* cert;
    const char* container;
    LONG number;
  } stored[] = {
      {"encrypt", "Jan Novak", 0},  // the name of two containers: the certificate decides
      {"tsa", "cizi klic", 502},    // its id holds another certificate's key
  };
  for (const auto& row : stored) {
    SCOPED_TRACE(std::string("stored link of ") + row.cert);
    platform::crypt::CertContextRef cert;
    const platform::crypt::CertStoreRef my = platform::crypt::CertStore::OpenSystem("MY");
    const std::vector<BYTE> der_file =
        testing_support::ReadFileBytes(pki_ / (std::string(row.cert) + ".cert.der"));
    ASSERT_TRUE(my->AddCertificate(der_file, platform::crypt::AddDisposition::kUseExisting, &cert));
    ASSERT_TRUE(my->SetKeyLink(*cert, platform::crypt::KeyLink{kICa, row.container, 1,
                                                               platform::crypt::AT_SIGNATURE,
                                                               platform::crypt::KeyKind::kPkcs11}));
    const fs::path der = work_ / (std::string("stored-") + row.cert + ".p7s");
    EXPECT_EQ(SignAbc(der, row.cert), row.number);
    if (row.number == 0) {
      const testing_support::ProcessResult verify = VerifyAbc(der);
      EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
    }
    // The personal store is the program's: the other tests find it as it was.
    EXPECT_TRUE(my->DeleteCertificate(*cert));
  }
}

TEST_F(CardProvider, MessageEncryptedByOpensslDecryptsWithTheCardKey) {
  ASSERT_EQ(Put(kICaW), 0);
  const fs::path plain = work_ / "plain.txt";
  ASSERT_TRUE(testing_support::WriteFileBytes(plain, "tajna zprava"));
  const testing_support::ProcessResult der = testing_support::RunProcess(
      {"openssl", "cms", "-encrypt", "-binary", "-aes256", "-outform", "DER", "-in", plain.string(),
       (pki_ / "sign.cert.pem").string()});
  ASSERT_EQ(der.exit_code, 0) << der.err;
  testing_support::ProcessOptions encode;
  encode.input = der.out;
  const std::string base64 = testing_support::RunProcess({"openssl", "base64", "-A"}, encode).out;
  BSTR in = Bstr(Wide(base64));
  EXPECT_EQ(vardec::face::Decrypt(in), 0);
  SysFreeString(in);
  BSTR message = nullptr;
  ASSERT_EQ(vardec::face::get_LastMessage(&message), 0);
  EXPECT_EQ(Ascii(message), "tajna zprava");
  SysFreeString(message);
  EXPECT_EQ(PinPrompts().size(), 1u);
}

TEST_F(CardProvider, DeleteCertsRemovesCertificatesAndKeepsKeys) {
  ASSERT_EQ(Put(kICaW), 0);
  const std::string keys_before = TokenObjects("privkey");
  // A filter that no container name contains (letter case counts) deletes nothing.
  EXPECT_EQ(Delete(kICaW, u"jan"), (std::pair<LONG, INT>{0, 0}));
  EXPECT_NE(TokenObjects("cert").find("Certificate Object"), std::string::npos);
  // The card provider was selected, so the deletion selects it again to show what is left: a
  // card without certificates (5004); the count stays.
  EXPECT_EQ(Delete(kICaW, u"*"), (std::pair<LONG, INT>{5004, 1}));
  EXPECT_EQ(TokenObjects("cert").find("Certificate Object"), std::string::npos);
  EXPECT_EQ(TokenObjects("privkey"), keys_before);
  EXPECT_EQ(vardec::Engine().cspKind, 0);
  EXPECT_EQ(Put(kICaW), 5004);
  EXPECT_EQ(Get(), (std::pair<LONG, std::string>{0, kDefaultProvider}));
}

TEST_F(CardProvider, ProvidersOtherThanTheCardsSelectTheDefault) {
  // Another installed provider, an unknown name and "" all give the system default.
  for (const char16_t* name : {u"Nodrim Software Key Provider", u"i.ca cryptoplus csp v1.0", u""}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    ASSERT_EQ(Put(kICaW), 0);
    EXPECT_EQ(Put(name), 0);
    EXPECT_EQ(vardec::Engine().cspKind, 0);
    EXPECT_EQ(Get(), (std::pair<LONG, std::string>{0, kDefaultProvider}));
    EXPECT_TRUE(vardec::Engine().myStore->is_system());
  }
  // Deleting is only for the card providers.
  EXPECT_EQ(Delete(u"Nodrim Software Key Provider", u"*"), (std::pair<LONG, INT>{5005, 0}));
  EXPECT_NE(TokenObjects("cert").find("Certificate Object"), std::string::npos);
}

// Each failure gives its number, leaves the engine on the system default and the token as it
// was, and writes no PIN into the log.
TEST_F(CardProvider, FailuresGiveTheirNumbersAndChangeNothing) {
  enum class Step { kSelect, kSign, kDelete };
  struct Row {
    const char* what;
    std::function<void(CardProvider*)> arrange;
    Step step;
    LONG number;
    LONG info;
  };
  const Row rows[] = {
      {"no module", [](CardProvider* t) { t->WriteMachineHive("/nonexistent/libcard.so"); },
       Step::kSelect, 5002, 0},
      {"no module, deleting", [](CardProvider* t) { t->WriteMachineHive("/nonexistent/libcard.so"); },
       Step::kDelete, 5000, 0},
      {"second provider without module", nullptr, Step::kSelect, 5006, 0},
      {"no token present", [](CardProvider* t) { t->UseTokenFolder(t->work_ / "empty"); },
       Step::kSelect, 5002, 0},
      {"wrong PIN, signing", [](CardProvider* t) { t->responder_->Queue(PinAnswer(kWrongPin)); },
       Step::kSign, 501, 0},
      {"wrong PIN, deleting", [](CardProvider* t) { t->responder_->Queue(PinAnswer(kWrongPin)); },
       Step::kDelete, 28, static_cast<LONG>(SCARD_W_WRONG_CHV)},
      {"cancelled PIN, signing", [](CardProvider* t) { t->responder_->QueueResult(IDCANCEL); },
       Step::kSign, 12, 0},
      {"cancelled PIN, deleting", [](CardProvider* t) { t->responder_->QueueResult(IDCANCEL); },
       Step::kDelete, 12, 0},
  };
  const std::string token_before = AllTokenObjects();
  const fs::path tokens = work_ / "tokens";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    UseTokenFolder(tokens);
    WriteMachineHive(module_);
    if (row.step == Step::kSign) {
      ASSERT_EQ(Put(kICaW), 0);
    }
    if (row.arrange) row.arrange(this);
    LONG number = -1;
    switch (row.step) {
      case Step::kSelect:
        number = Put(row.number == 5006 ? kComfortChipW : kICaW);
        break;
      case Step::kSign:
        number = SignAbc(work_ / "failed.p7s");
        break;
      case Step::kDelete: {
        const auto [result, count] = Delete(kICaW, u"*");
        number = result;
        EXPECT_EQ(count, 0);
        break;
      }
    }
    EXPECT_EQ(number, row.number);
    EXPECT_EQ(vardec::face::get_LastErrorNumber(), row.number);
    if (row.info != 0) {
      EXPECT_EQ(vardec::face::get_LastErrorInfoNumber(), row.info);
    }
    if (row.step == Step::kSelect) {
      EXPECT_EQ(vardec::Engine().cspKind, 0);
      EXPECT_EQ(Get(), (std::pair<LONG, std::string>{0, kDefaultProvider}));
    }
    UseTokenFolder(tokens);
    EXPECT_EQ(AllTokenObjects(), token_before);
  }
  const std::string log = testing_support::ReadFileText(CardLog::File());
  EXPECT_EQ(log.find(kPin), std::string::npos);
  EXPECT_EQ(log.find(kWrongPin), std::string::npos);
}

// The provider dialog lists the machine's providers in the registry's order; OK without a row
// shows the box 8013 / 8020 and keeps the dialog, OK on a row selects it; Cancel is 12 and
// leaves the provider as it was.
TEST_F(CardProvider, ProviderDialogSelectsTheChosenProvider) {
  responder_.reset();
  std::vector<std::u16string> listed;
  std::vector<platform::ui::DialogRequest> boxes;
  bool cancel = false;
  platform::ui::DialogResponder previous = platform::ui::SetScriptedResponder(
      [&](const platform::ui::DialogRequest& r) -> platform::ui::DialogAnswer {
        if (r.kind == platform::ui::kMessageBoxDialog) {
          boxes.push_back(r);
          return {IDOK, {}, {}};
        }
        if (r.kind != vardec::csp::kCspDialog) return PinAnswer(kPin);
        const auto* content = std::any_cast<vardec::csp::CspDialogContent>(&r.details);
        if (content == nullptr) return {};
        listed = content->providers;
        if (cancel) return {IDCANCEL, {}, {}};
        EXPECT_FALSE(content->ok(-1));  // the dialog stays open
        const auto row = std::find(listed.begin(), listed.end(), std::u16string(kICaW));
        EXPECT_TRUE(content->ok(static_cast<int>(row - listed.begin())));
        return {IDOK, {}, {}};
      });
  EXPECT_EQ(vardec::face::SelectCryptographicServiceProvider(), 0);
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"ComfortChip CSP", kICaW,
                                                 u"Nodrim Software Key Provider"}));
  EXPECT_EQ(vardec::Engine().cspKind, 1);
  ASSERT_EQ(boxes.size(), 1u);
  std::u16string prompt, caption;
  LoadLangString(8013, &prompt);
  LoadLangString(8020, &caption);
  EXPECT_EQ(boxes[0].text, prompt);
  EXPECT_EQ(boxes[0].caption, caption);
  cancel = true;
  EXPECT_EQ(vardec::face::SelectCryptographicServiceProvider(), 12);
  EXPECT_EQ(vardec::face::get_LastErrorNumber(), 12);
  EXPECT_EQ(vardec::Engine().cspKind, 1);
  // A window that could not be shown at all is no cancel of the user's.
  platform::ui::SetScriptedResponder(
      [](const platform::ui::DialogRequest&) { return platform::ui::DialogAnswer{}; });
  EXPECT_EQ(vardec::face::SelectCryptographicServiceProvider(), 6);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION));
  EXPECT_EQ(vardec::Engine().cspKind, 1);
  platform::ui::SetScriptedResponder(previous);
}

// SetPresentCardCSP tries the first vendor, then the second; with neither usable it is 5000.
TEST_F(CardProvider, PresentCardFallsBackToTheSecondProviderThenFails) {
  const fs::path hive = platform::registry::MachineHivePath();
  ASSERT_TRUE(testing_support::WriteFileBytes(
      hive, "[SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\ComfortChip CSP]\n"
            "\"Pkcs11Module\"=\"" + std::string(module_) + "\"\n"));
  EXPECT_EQ(vardec::face::SetPresentCardCSP(), 0);
  EXPECT_EQ(vardec::Engine().cspKind, 2);
  EXPECT_EQ(Get(), (std::pair<LONG, std::string>{0, "ComfortChip CSP"}));
  ASSERT_TRUE(testing_support::WriteFileBytes(hive, ""));
  EXPECT_EQ(vardec::face::SetPresentCardCSP(), 5000);
  EXPECT_EQ(vardec::face::get_LastErrorNumber(), 5000);
  EXPECT_EQ(vardec::Engine().cspKind, 0);
  // A hive that names no default provider leaves the platform's own.
  EXPECT_EQ(Get(), (std::pair<LONG, std::string>{0, kDefaultProvider}));
  // Without a readable default provider name (here not a text) its name cannot be read.
  ASSERT_TRUE(testing_support::WriteFileBytes(
      hive, "[SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider Types\\Type 001]\n"
            "\"Name\"=dword:1\n"));
  EXPECT_EQ(Get().first, 5001);
}

// A fresh machine, with no machine hive: the platform's providers are installed, its software
// key provider is type 1's default, and the provider dialog offers them all; a card provider
// whose module no hive names cannot be selected and leaves the default.
TEST(FreshMachineProviders, ThePlatformsProvidersAreThereWithoutAMachineHive) {
  testing_support::ScopedUserState state;
  ASSERT_FALSE(fs::exists(platform::registry::MachineHivePath()));
  const std::vector<std::string> installed = {"ComfortChip CSP", kICa, kDefaultProvider};
  EXPECT_EQ(vardec::csp::InstalledProviders(), installed);
  EXPECT_EQ(kDefaultProvider, std::string(platform::crypt::kSoftwareKeyProvider));
  BSTR out = nullptr;
  EXPECT_EQ(vardec::face::get_CryptographicServiceProvider(&out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::u16string(out, SysStringLen(out)), u"Nodrim Software Key Provider");
  SysFreeString(out);
  const vardec::csp::CspDialogContent content =
      vardec::csp::CspDialogContentFor(vardec::Engine());
  EXPECT_EQ(content.providers, (std::vector<std::u16string>{u"ComfortChip CSP", kICaW,
                                                            u"Nodrim Software Key Provider"}));
  const struct {
    const char* provider;
    LONG number;
  } rows[] = {
      {kICa, 5002},               // no module named for it
      {"ComfortChip CSP", 5006},  // likewise
      {kDefaultProvider, 0},      // any other name selects the default
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider);
    EXPECT_EQ(vardec::csp::SelectCspByName(vardec::Engine(), row.provider), row.number);
    EXPECT_EQ(vardec::Engine().cspKind, 0);
  }
}

}  // namespace
