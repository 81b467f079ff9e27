// Keys, trust and CRLs as a user sets them up with nodrim-certstore, used by the crypto module
// through its exported functions without a display: an unprotected key signs unattended, a
// protected one fails with the key's number and the platform's "no dialog" error (a key that
// does not open says why in the additional information), and a CRL
// imported into "CA" revokes the signer when revocation is checked. The openssl tool verifies
// what the module signs.
#include <dlfcn.h>
#include <sys/types.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/crypt/private_key.h"
#include "platform/crypt/testing/test_machine_anchors.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/sys/last_error.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/window_types.h"
#include "platform/win_error.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;
using crypt_testing::TestPki;

constexpr LONG kVerifyCertChainAndRevocation = 2;

// Bstr: an owned BSTR.
struct Bstr {
  BSTR value = nullptr;
  Bstr() = default;
  explicit Bstr(const std::string& bytes) {
    const std::u16string wide(bytes.begin(), bytes.end());  // the test's texts are ASCII
    value = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  }
  ~Bstr() { SysFreeString(value); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  std::string Narrow() const {
    return value == nullptr ? std::string()
                            : std::string(value, value + SysStringLen(value));
  }
};

// The module's exported functions these tests call.
class Module {
 public:
  Module() {
    handle_ = dlopen(NODRIM_VARDEC_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) ADD_FAILURE() << dlerror();
  }
  ~Module() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  template <typename Fn>
  Fn* Get(const char* name) {
    void* symbol = handle_ != nullptr ? dlsym(handle_, name) : nullptr;
    if (symbol == nullptr) ADD_FAILURE() << "missing " << name;
    return reinterpret_cast<Fn*>(symbol);
  }

 private:
  void* handle_ = nullptr;
};

class KeysEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trust here is the test PKI's alone, whatever the machine's bundle holds.
    crypt_testing::SetMachineAnchors({});
    env_.NoDisplay();
    message_ = "Faktura 2024/117";
  }

  // Tool: runs nodrim-certstore with `args`, as a user does.
  static testing_support::ProcessResult Tool(std::vector<std::string> args) {
    args.insert(args.begin(), NODRIM_CERTSTORE_TOOL);
    return testing_support::RunProcess(args);
  }

  // ImportSigner: `name`.p12 into "MY" (its issuers into "CA") and the root into "ROOT".
  static void ImportSigner(const std::string& name, bool protect) {
    const std::string pki = TestPki().string();
    std::vector<std::string> args = {"import-pfx", pki + "/" + name + ".p12", "--passphrase-file",
                                     pki + "/p12.pass"};
    if (protect) args.push_back("--protect");
    const testing_support::ProcessResult imported = Tool(args);
    ASSERT_EQ(imported.exit_code, 0) << imported.out << imported.err;
    const testing_support::ProcessResult root = Tool({"import", "ROOT", pki + "/root-ca.cert.pem"});
    ASSERT_EQ(root.exit_code, 0) << root.out << root.err;
  }

  // Sign: a detached signature by the certificate `name` through the exports; its number.
  LONG Sign(const std::string& name, Bstr* signature) {
    auto set_warning = module_.Get<LONG(LONG)>("SetCfgWarningDlgW");
    auto set_default = module_.Get<LONG(BSTR)>("SetDefaultCertSenderSignaturePemW");
    auto sign = module_.Get<LONG(BSTR, BSTR*, LONG)>("SignDetachedW");
    if (set_warning == nullptr || set_default == nullptr || sign == nullptr) return -1;
    set_warning(0);
    const std::vector<BYTE> pem = testing_support::ReadFileBytes(TestPki() / (name + ".cert.pem"));
    Bstr pem_text(std::string(pem.begin(), pem.end()));
    EXPECT_EQ(set_default(pem_text.value), 0);
    Bstr message(message_);
    return sign(message.value, &signature->value, 1);
  }

  // Verify: the module's verdict on `signature` with the chain (and revocation) checked.
  LONG Verify(const Bstr& signature, LONG cfg_verify) {
    auto set_verify = module_.Get<LONG(LONG)>("SetCfgVerifyW");
    auto verify = module_.Get<LONG(BSTR, BSTR)>("VerifyDetachedW");
    if (set_verify == nullptr || verify == nullptr) return -1;
    EXPECT_EQ(set_verify(cfg_verify), 0);
    Bstr message(message_);
    return verify(signature.value, message.value);
  }

  // OpensslVerifies: whether openssl cms accepts the Base64 detached signature over the message,
  // trusting the test PKI.
  bool OpensslVerifies(const Bstr& signature) {
    const fs::path work = state_.root();
    const std::string base64 = (work / "signature.b64").string();
    EXPECT_TRUE(testing_support::WriteFileBytes(work / "message.txt", message_));
    EXPECT_TRUE(testing_support::WriteFileBytes(base64, signature.Narrow()));
    const testing_support::ProcessResult decoded = testing_support::RunProcess(
        {"openssl", "base64", "-d", "-in", base64, "-out", base64 + ".der"});
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
    if (!decoded.ok()) return false;
    const testing_support::ProcessResult verify = testing_support::RunProcess(
        {"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", base64 + ".der",
         "-content", (work / "message.txt").string(), "-CAfile",
         (TestPki() / "ca-chain.pem").string(), "-purpose", "any", "-out", "/dev/null"});
    EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
    return verify.ok();
  }

  testing_support::ScopedUserState state_;
  testing_support::ScopedEnv env_;
  Module module_;
  std::string message_;
};

TEST_F(KeysEndToEndTest, UnprotectedKeySignsWithoutADisplay) {
  ImportSigner("sign", false);
  Bstr signature;
  ASSERT_EQ(Sign("sign", &signature), 0);
  EXPECT_TRUE(OpensslVerifies(signature));
  EXPECT_EQ(Verify(signature, 1), 0);
}

TEST_F(KeysEndToEndTest, ProtectedKeyWithoutADisplaySaysNoDialogCouldBeShown) {
  ImportSigner("sign", true);
  Bstr signature;
  SetLastError(0);
  EXPECT_EQ(Sign("sign", &signature), 501);
  // The platform's reason: a passphrase was needed and no dialog could be shown. Nobody
  // cancelled anything.
  const DWORD why = GetLastError();
  EXPECT_EQ(why, static_cast<DWORD>(NTE_SILENT_CONTEXT));
  EXPECT_NE(why, static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER));
  EXPECT_EQ(signature.value, nullptr);
}

// A key that does not open keeps 501, and the additional information carries the key layer's
// code with the platform's text of it, so the caller learns why.
TEST_F(KeysEndToEndTest, KeyThatDoesNotOpenSaysWhy) {
  ImportSigner("sign", true);
  auto info_number = module_.Get<LONG()>("GetLastErrorInfoNumberW");
  auto info_text = module_.Get<LONG(BSTR*)>("GetLastErrorInfoStrW");
  auto set_language = module_.Get<LONG(SHORT)>("SetCfgLanguageNumberW");
  ASSERT_TRUE(info_number != nullptr && info_text != nullptr && set_language != nullptr);
  ASSERT_EQ(set_language(2), 0);
  const struct {
    const char* what;
    bool scripted_wrong_passphrases;
    mode_t key_mode;
    DWORD code;
    const char* text;  // the end of the information text
  } kCases[] = {
      {"no display to ask for the passphrase", false, 0600, static_cast<DWORD>(NTE_SILENT_CONTEXT),
       "- The key needs its passphrase or PIN, and no dialog can be shown to ask for it (there is "
       "no display)."},
      {"a wrong passphrase three times", true, 0600, static_cast<DWORD>(ERROR_INVALID_PASSWORD),
       "- The password or passphrase given is not correct."},
      {"a key file that others can read", true, 0644, static_cast<DWORD>(NTE_PERM),
       "(give it mode 0600), or the token refused the operation."},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    std::vector<fs::path> key_files;
    for (const auto& entry : fs::directory_iterator(platform::crypt::SoftwareKeyFolder()))
      key_files.push_back(entry.path());
    ASSERT_EQ(key_files.size(), 1u);
    fs::permissions(key_files[0], static_cast<fs::perms>(row.key_mode));
    std::optional<platform::ui::ScriptedDialogs> dialogs;
    if (row.scripted_wrong_passphrases)
      dialogs.emplace(platform::ui::DialogAnswer{IDOK, u"wrong", {}});
    Bstr signature;
    EXPECT_EQ(Sign("sign", &signature), 501);
    EXPECT_EQ(static_cast<DWORD>(info_number()), row.code);
    Bstr text;
    EXPECT_EQ(static_cast<DWORD>(info_text(&text.value)), row.code);
    const std::string line = text.Narrow();
    EXPECT_EQ(line.rfind("Operating system error number: ", 0), 0u) << line;
    EXPECT_TRUE(line.ends_with(row.text)) << line;
    // Asked three times when it could be asked at all; never for a refused file.
    if (dialogs) {
      EXPECT_EQ(dialogs->Requests().size(), row.key_mode == 0600 ? 3u : 0u);
    }
  }
}

// One user's stores for the whole test, as one process of a user sees them.
TEST_F(KeysEndToEndTest, CrlImportedByTheToolDecidesRevocation) {
  ImportSigner("revoked", false);
  ImportSigner("sign", false);
  Bstr by_revoked;
  Bstr by_sign;
  ASSERT_EQ(Sign("revoked", &by_revoked), 0);
  ASSERT_EQ(Sign("sign", &by_sign), 0);
  // Before any CRL is in place the revocation cannot be known.
  EXPECT_EQ(Verify(by_revoked, kVerifyCertChainAndRevocation), 1008);

  const testing_support::ProcessResult crl =
      Tool({"import", "CA", (TestPki() / "intermediate-ca.crl.der").string()});
  ASSERT_EQ(crl.exit_code, 0) << crl.out << crl.err;
  const struct {
    const char* what;
    const Bstr& signature;
    LONG cfg_verify;
    LONG number;
  } kCases[] = {
      {"the CRL lists the signer", by_revoked, kVerifyCertChainAndRevocation, 1004},
      {"the CRL does not list the signer", by_sign, kVerifyCertChainAndRevocation, 0},
      {"revocation not checked", by_revoked, 1, 0},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Verify(row.signature, row.cfg_verify), row.number);
  }
}

// Needs the engine's cache of opened keys, which another change brings: until it is in, the
// key is opened (and its passphrase asked) for every signature. Enable it with that change.
TEST_F(KeysEndToEndTest, ProtectedKeyIsAskedOnceForTwoSignatures) {
  ImportSigner("sign", true);
  const std::vector<BYTE> pass = testing_support::ReadFileBytes(TestPki() / "p12.pass");
  std::string line(pass.begin(), pass.end());
  line = line.substr(0, line.find('\n'));
  platform::ui::ScriptedDialogs dialogs(
      {IDOK, std::u16string(line.begin(), line.end()), {}});
  Bstr first;
  Bstr second;
  ASSERT_EQ(Sign("sign", &first), 0);
  ASSERT_EQ(Sign("sign", &second), 0);
  EXPECT_EQ(dialogs.Requests().size(), 1u);
  EXPECT_TRUE(OpensslVerifies(first));
  EXPECT_TRUE(OpensslVerifies(second));
}

}  // namespace
