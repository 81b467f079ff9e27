// Protected key files and PKCS#12 files as a user meets them: files made by the openssl tool
// (ordinary, in older forms, and naming more work than is allowed) imported with nodrim-certstore
// or put in place of a key and signed with through the module's exports, and the passphrase
// prompt after a wrong passphrase in the module's language, answered by the scripted responder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/crypt/key_protection.h"
#include "platform/crypt/private_key.h"
#include "platform/crypt/testing/test_machine_anchors.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/sys/last_error.h"
#include "platform/ui/pin_prompt.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/window_types.h"
#include "platform/win_error.h"
#include "tests/support/child_process.h"
#include "tests/support/fresh_module.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;
using crypt_testing::TestPki;
using testing_support::ProcessResult;
using testing_support::RunProcess;

constexpr char kPassphrase[] = "správné heslo";
constexpr char16_t kPassphrase16[] = u"správné heslo";
// An iteration count small enough to make a file with quickly, and unlike any other INTEGER of
// the file, so it can be replaced by a larger one afterwards.
constexpr long kMadeWith = 3000;
constexpr long kOverTheBound = static_cast<long>(platform::crypt::kMaxPbeIterations) + 1;
constexpr long kTwoToThe31 = 2147483648L;
// Far less than the work refused would take (seconds for ten million iterations, half an hour
// for 2^31), far more than refusing it takes.
constexpr auto kFast = std::chrono::seconds(5);

// Tool: runs nodrim-certstore with `args`, as a user does.
ProcessResult Tool(std::vector<std::string> args) {
  args.insert(args.begin(), NODRIM_CERTSTORE_TOOL);
  return RunProcess(args);
}

// Openssl: runs the openssl tool with `args`; its standard output, or a test failure.
std::string Openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProcessResult run = RunProcess(argv);
  EXPECT_TRUE(run.ok()) << run.err;
  return run.out;
}

// WithIterations: the DER file `in` with its INTEGER kMadeWith replaced by `iterations`, as
// tests/fixtures/set-der-integer writes it.
fs::path WithIterations(const fs::path& in, long iterations) {
  const fs::path out = in.string() + "." + std::to_string(iterations);
  const ProcessResult set = RunProcess({"python3", NODRIM_SET_DER_INTEGER,
                                        std::to_string(kMadeWith), std::to_string(iterations),
                                        in.string(), out.string()});
  EXPECT_TRUE(set.ok()) << set.err;
  return out;
}

// EncryptedPem: the DER of an encrypted PKCS#8 key in the PEM armour of a key file.
std::string EncryptedPem(const fs::path& der) {
  return "-----BEGIN ENCRYPTED PRIVATE KEY-----\n" + Openssl({"base64", "-in", der.string()}) +
         "-----END ENCRYPTED PRIVATE KEY-----\n";
}

class KeyFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    crypt_testing::SetMachineAnchors({});
    env_.NoDisplay();
  }

  // ImportSign: the test PKI's "sign" bundle into "MY" with an unprotected key, its root into
  // "ROOT".
  void ImportSign() {
    const std::string pki = TestPki().string();
    const ProcessResult imported = Tool(
        {"import-pfx", pki + "/sign.p12", "--passphrase-file", pki + "/p12.pass"});
    ASSERT_EQ(imported.exit_code, 0) << imported.out << imported.err;
    const ProcessResult root = Tool({"import", "ROOT", pki + "/root-ca.cert.pem"});
    ASSERT_EQ(root.exit_code, 0) << root.out << root.err;
  }

  // KeyFiles: the files in the personal store's key folder.
  static std::vector<fs::path> KeyFiles() {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(platform::crypt::SoftwareKeyFolder(), error))
      files.push_back(entry.path());
    return files;
  }

  // ReplaceKey: the one key file of "MY" holds `pem` (the same key in another protection).
  static void ReplaceKey(const std::string& pem) {
    const std::vector<fs::path> files = KeyFiles();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_TRUE(crypt_testing::WriteOwnerOnlyFile(files[0], pem));
  }

  // MakeKey: the "sign" key encrypted by openssl pkcs8 -topk8 with `options` under kPassphrase,
  // as DER in the scratch folder.
  fs::path MakeKey(const std::string& name, const std::vector<std::string>& options) {
    const fs::path out = state_.root() / (name + ".p8.der");
    std::vector<std::string> args = {
        "pkcs8",  "-topk8", "-in", (TestPki() / "sign.key.pem").string(),
        "-passout", std::string("pass:") + kPassphrase, "-outform", "DER", "-out", out.string()};
    args.insert(args.end(), options.begin(), options.end());
    Openssl(args);
    return out;
  }

  // Sign: a detached signature by "sign" through the exports of a freshly loaded module, in
  // `language` (CfgLanguageNumber; -1: the module's default); the number, *info the additional
  // information and *info_text its text (when asked for).
  LONG Sign(SHORT language, LONG* info, std::string* info_text = nullptr) {
    testing_support::FreshModule module(NODRIM_VARDEC_MODULE);
    auto get = [&](const char* name) {
      void* symbol = module.handle() != nullptr ? dlsym(module.handle(), name) : nullptr;
      if (symbol == nullptr) ADD_FAILURE() << "missing " << name;
      return symbol;
    };
    auto set_language = reinterpret_cast<LONG (*)(SHORT)>(get("SetCfgLanguageNumberW"));
    auto set_warning = reinterpret_cast<LONG (*)(LONG)>(get("SetCfgWarningDlgW"));
    auto set_default = reinterpret_cast<LONG (*)(BSTR)>(get("SetDefaultCertSenderSignaturePemW"));
    auto sign = reinterpret_cast<LONG (*)(BSTR, BSTR*, LONG)>(get("SignDetachedW"));
    auto info_number = reinterpret_cast<LONG (*)()>(get("GetLastErrorInfoNumberW"));
    auto info_string = reinterpret_cast<LONG (*)(BSTR*)>(get("GetLastErrorInfoStrW"));
    if (!set_language || !set_warning || !set_default || !sign || !info_number || !info_string) {
      return -1;
    }
    if (language >= 0) {
      EXPECT_EQ(set_language(language), 0);
    }
    set_warning(0);
    const std::vector<BYTE> pem = testing_support::ReadFileBytes(TestPki() / "sign.cert.pem");
    const platform::Bstr pem_text = platform::Bstr::from_utf8(
        std::string_view(reinterpret_cast<const char*>(pem.data()), pem.size()));
    EXPECT_EQ(set_default(pem_text.get()), 0);
    const platform::Bstr message = platform::Bstr::from_utf8("Faktura 2024/117");
    platform::Bstr signature;
    const LONG number = sign(message.get(), signature.out(), 1);
    if (number == 0) {
      EXPECT_FALSE(signature.is_null());
    }
    *info = info_number();
    if (info_text != nullptr) {
      platform::Bstr text;
      info_string(text.out());
      const BSTR value = text.get();
      *info_text = value == nullptr ? "" : std::string(value, value + SysStringLen(value));
    }
    return number;
  }

  testing_support::ScopedUserState state_;
  testing_support::ScopedEnv env_;
};

// Key files in the forms the openssl tool writes: those within the bound open with their
// passphrase (the older forms through the legacy provider); one that names more work is refused
// at once with the platform's reason, before anyone is asked.
TEST_F(KeyFilesTest, ProtectedKeyFilesSignOrSayWhyAtOnce) {
  ImportSign();
  const std::vector<std::string> kLegacy = {"-provider", "legacy", "-provider", "default"};
  auto with_legacy = [&](std::vector<std::string> options) {
    options.insert(options.end(), kLegacy.begin(), kLegacy.end());
    return options;
  };
  const std::string iter = std::to_string(kMadeWith);
  const struct {
    const char* what;
    std::vector<std::string> options;  // of openssl pkcs8 -topk8
    long iterations;                   // 0: as the tool wrote them; else kMadeWith replaced
    DWORD refused;                     // 0: signs after one prompt; else 501 with this code
  } kCases[] = {
      {"PBES2 AES-256, the tool's default iterations", {"-v2", "aes-256-cbc"}, 0, 0},
      {"PBES2 AES-256, our own 600,000", {"-v2", "aes-256-cbc", "-iter", "600000"}, 0, 0},
      {"PBES1 SHA1-RC2-40", with_legacy({"-v1", "PBE-SHA1-RC2-40"}), 0, 0},
      {"PBES1 MD5-DES", with_legacy({"-v1", "PBE-MD5-DES"}), 0, 0},
      {"PBES2 with single DES", with_legacy({"-v2", "des-cbc"}), 0, 0},
      {"PBES2, one iteration over the bound", {"-v2", "aes-256-cbc", "-iter", iter},
       kOverTheBound, static_cast<DWORD>(NTE_NOT_SUPPORTED)},
      {"PBES2, 2^31 iterations", {"-v2", "aes-256-cbc", "-iter", iter}, kTwoToThe31,
       static_cast<DWORD>(NTE_NOT_SUPPORTED)},
      {"PBES1 MD5-DES over the bound", with_legacy({"-v1", "PBE-MD5-DES", "-iter", iter}),
       kOverTheBound, static_cast<DWORD>(NTE_NOT_SUPPORTED)},
  };
  int made = 0;
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    fs::path der = MakeKey("key" + std::to_string(made++), row.options);
    if (row.iterations != 0) der = WithIterations(der, row.iterations);
    ReplaceKey(EncryptedPem(der));
    platform::ui::ScriptedDialogs dialogs({IDOK, kPassphrase16, {}});
    LONG info = -1;
    const auto start = std::chrono::steady_clock::now();
    const LONG number = Sign(-1, &info);
    if (row.refused == 0) {
      EXPECT_EQ(number, 0);
      EXPECT_EQ(dialogs.Requests().size(), 1u);
    } else {
      EXPECT_LT(std::chrono::steady_clock::now() - start, kFast);
      EXPECT_EQ(number, 501);
      EXPECT_EQ(static_cast<DWORD>(info), row.refused);
      EXPECT_TRUE(dialogs.Requests().empty());
    }
  }
}

// The reason of the refusal comes with the 501 as the key layer's code, its text in the module's
// language.
TEST_F(KeyFilesTest, AKeyNamingTooMuchWorkSaysSoInTheModulesLanguage) {
  ImportSign();
  ReplaceKey(EncryptedPem(WithIterations(
      MakeKey("key", {"-v2", "aes-256-cbc", "-iter", std::to_string(kMadeWith)}), kOverTheBound)));
  LONG info = -1;
  std::string text;
  EXPECT_EQ(Sign(2, &info, &text), 501);
  EXPECT_EQ(static_cast<DWORD>(info), static_cast<DWORD>(NTE_NOT_SUPPORTED));
  EXPECT_TRUE(text.ends_with("- The key file's passphrase protection asks for more work than is "
                             "allowed (over 10,000,000 iterations); such a file is not opened."))
      << text;
}

// After a wrong passphrase the prompt says so and how many tries remain, in the module's
// language: Czech unless the caller chose another.
TEST_F(KeyFilesTest, SecondPromptSaysTheLastPassphraseWasWrongInTheModulesLanguage) {
  ImportSign();
  ReplaceKey(EncryptedPem(MakeKey("key", {"-v2", "aes-256-cbc"})));
  const struct {
    const char* what;
    SHORT language;  // -1: not set (the module's default)
    std::u16string caption;
    std::u16string wrong_two_left;
    std::u16string wrong_one_left;
    std::u16string cancel;
  } kCases[] = {
      {"default (Czech)", -1, u"Heslo k soukromému klíči",
       u"Zadané heslo nebylo správné. Zbývající počet pokusů: 2",
       u"Zadané heslo nebylo správné. Zbývající počet pokusů: 1", u"&Storno"},
      {"English", 2, u"Private key passphrase", u"The passphrase given was wrong. Tries left: 2",
       u"The passphrase given was wrong. Tries left: 1", u"&Cancel"},
      {"Slovak", 1, u"Heslo k súkromnému kľúču",
       u"Zadané heslo nebolo správne. Zostávajúci počet pokusov: 2",
       u"Zadané heslo nebolo správne. Zostávajúci počet pokusov: 1", u"&Zrušiť"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    // Wrong twice, then right.
    platform::ui::ScriptedDialogs dialogs({IDOK, kPassphrase16, {}});
    dialogs.Queue({IDOK, u"špatné", {}});
    dialogs.Queue({IDOK, u"jiné špatné", {}});
    LONG info = -1;
    EXPECT_EQ(Sign(row.language, &info), 0);
    const std::vector<platform::ui::DialogRequest> requests = dialogs.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::u16string notices[] = {u"", row.wrong_two_left, row.wrong_one_left};
    for (std::size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(requests[i].kind, platform::ui::kPinPromptDialog);
      EXPECT_EQ(requests[i].caption, row.caption);
      EXPECT_NE(requests[i].text.find(u"CN=Jan Novák"), std::u16string::npos);
      const auto* details = std::any_cast<platform::ui::PinPromptDetails>(&requests[i].details);
      ASSERT_NE(details, nullptr);
      EXPECT_EQ(details->notice, notices[i]);
      EXPECT_EQ(details->cancel_button, row.cancel);
    }
  }
}

// PKCS#12 files through import-pfx: ordinary ones are imported; one whose MAC, key bag or
// certificate safe names more work than the bound is refused at once with the tool's message,
// and nothing of it stays in the stores.
TEST_F(KeyFilesTest, ImportPfxRefusesFilesNamingTooMuchWork) {
  const std::string pki = TestPki().string();
  const std::string iter = std::to_string(kMadeWith);
  const struct {
    const char* what;
    std::vector<std::string> options;  // of openssl pkcs12 -export
    long iterations;                   // 0: as the tool wrote them; else kMadeWith replaced
  } kCases[] = {
      {"the tool's defaults", {}, 0},
      {"everything at 3000 iterations", {"-iter", iter}, 0},
      {"the MAC over the bound", {"-iter", iter, "-keypbe", "NONE", "-certpbe", "NONE"},
       kOverTheBound},
      {"the key bag over the bound", {"-iter", iter, "-certpbe", "NONE", "-nomac"}, kOverTheBound},
      // The tool's -nomac also drops the certificates' encryption unless it is named after it.
      {"the certificate safe over the bound",
       {"-iter", iter, "-keypbe", "NONE", "-nomac", "-certpbe", "AES-256-CBC"}, kOverTheBound},
      {"everything at 2^31", {"-iter", iter}, kTwoToThe31},
  };
  int made = 0;
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    // Each file into stores of its own.
    testing_support::ScopedUserState stores;
    const fs::path p12 = state_.root() / ("bundle" + std::to_string(made++) + ".p12");
    std::vector<std::string> args = {"pkcs12", "-export", "-in", pki + "/sign.cert.pem", "-inkey",
                                     pki + "/sign.key.pem", "-passout",
                                     std::string("pass:") + kPassphrase, "-out", p12.string()};
    args.insert(args.end(), row.options.begin(), row.options.end());
    Openssl(args);
    const fs::path file = row.iterations != 0 ? WithIterations(p12, row.iterations) : p12;
    const fs::path pass = state_.root() / "pass.txt";
    ASSERT_TRUE(testing_support::WriteFileBytes(pass, std::string(kPassphrase) + "\n"));
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult imported =
        Tool({"import-pfx", file.string(), "--passphrase-file", pass.string()});
    if (row.iterations == 0) {
      EXPECT_EQ(imported.exit_code, 0) << imported.err;
      EXPECT_EQ(KeyFiles().size(), 1u);
    } else {
      EXPECT_LT(std::chrono::steady_clock::now() - start, kFast);
      EXPECT_NE(imported.exit_code, 0);
      EXPECT_NE(imported.err.find("more than 10000000 iterations"), std::string::npos)
          << imported.err;
      EXPECT_TRUE(KeyFiles().empty());
    }
  }
}

}  // namespace
