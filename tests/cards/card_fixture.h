// The card tests' fixture: a SoftHSM2 token made afresh for every test by softhsm2-util and
// pkcs11-tool as the card (a container with a certificate and its key pair, a second with a key
// pair only), the machine hive naming its module for the card providers, the test PKI trusted,
// and the calls of the module's face the tests make.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "crypto/com/palvex_ops.h"
#include "crypto/csp/csp_select.h"
#include "crypto/engine/crypto_context.h"
#include "platform/com/bstr.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/registry/registry.h"
#include "platform/ui/pin_prompt.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/window_types.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace card_testing {

namespace fs = std::filesystem;

inline constexpr const char* kICa = "I.CA CryptoPlus CSP v1.0";
inline constexpr const char16_t* kICaW = u"I.CA CryptoPlus CSP v1.0";
inline constexpr const char16_t* kComfortChipW = u"ComfortChip CSP";
inline constexpr const char* kDefaultProvider = "Nodrim Software Key Provider";
// PINs that no time stamp or number of a log line can contain by chance.
inline constexpr const char* kPin = "kQ7zPin93";
inline constexpr const char* kWrongPin = "xW4rongPin";

// SoftHsmModule: the installed SoftHSM2 module, null when there is none.
inline const char* SoftHsmModule() {
  for (const char* path :
       {"/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"})
    if (fs::exists(path)) return path;
  return nullptr;
}

inline BSTR Bstr(const std::u16string& text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

inline std::u16string Wide(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

inline std::string Ascii(BSTR text) {
  std::string out;
  for (UINT i = 0; i < SysStringLen(text); ++i) out += static_cast<char>(text[i]);
  return out;
}

// The user's answer to the PIN prompt, and what every other window answers.
inline platform::ui::DialogAnswer PinAnswer(const std::string& pin) {
  return {IDOK, Wide(pin), {}};
}

class CardProvider : public ::testing::Test {
 public:  // the failure table arranges its rows through the fixture
  void SetUp() override {
    module_ = SoftHsmModule();
    if (module_ == nullptr) GTEST_SKIP() << "SoftHSM2 is not installed";
    work_ = testing_support::MakeTempDir("nodrim-card-");
    UseTokenFolder(work_ / "tokens");
    pki_ = crypt_testing::TestPki();
    MakeToken();
    WriteMachineHive(module_);
    TrustTestPki();
    vardec::Engine().CfgWarningDlg = 0;
    responder_ = std::make_unique<platform::ui::ScriptedDialogs>(PinAnswer(kPin));
  }

  void TearDown() override {
    responder_.reset();
    if (module_ != nullptr) {
      vardec::csp::SelectCspByName(vardec::Engine(), " ");
      fs::remove_all(work_);
    }
  }

  // UseTokenFolder: SoftHSM2 keeps its tokens in `folder` from the next time it is initialised.
  void UseTokenFolder(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path conf = folder.parent_path() / (folder.filename().string() + ".conf");
    ASSERT_TRUE(testing_support::WriteFileBytes(
        conf, "directories.tokendir = " + folder.string() +
                  "\nobjectstore.backend = file\nlog.level = ERROR\n"));
    setenv("SOFTHSM2_CONF", conf.c_str(), 1);
  }

  // Tool: pkcs11-tool on the token's module with `args`; its output. Its exit code goes to
  // *status, or must be 0 when `status` is null.
  std::string Tool(std::vector<std::string> args, int* status = nullptr) {
    args.insert(args.begin(), {"pkcs11-tool", "--module", module_});
    const testing_support::ProcessResult tool = testing_support::RunProcess(args);
    if (status != nullptr) {
      *status = tool.exit_code;
    } else {
      EXPECT_EQ(tool.exit_code, 0) << tool.out << tool.err;
    }
    return tool.out;
  }

  // TokenObject: a file pkcs11-tool writes onto the token as an object of `type` with `id`,
  // labelled `label` unless it is empty, with the key usages `usage`.
  struct TokenObject {
    std::string file, type, id, label;
    std::vector<std::string> usage;
  };
  void WriteObjects(const std::vector<TokenObject>& objects) {
    for (const TokenObject& o : objects) {
      std::vector<std::string> args = {"--login", "--pin", kPin, "--write-object", o.file,
                                       "--type", o.type, "--id", o.id};
      if (!o.label.empty()) args.insert(args.end(), {"--label", o.label});
      args.insert(args.end(), o.usage.begin(), o.usage.end());
      Tool(args);
    }
  }
  // PublicKeyDer: the public key of the test PKI's key `name` as a DER file for the token.
  fs::path PublicKeyDer(const std::string& name) {
    const fs::path pub = work_ / (name + ".pub.der");
    const testing_support::ProcessResult exported = testing_support::RunProcess(
        {"openssl", "pkey", "-in", (pki_ / (name + ".key.pem")).string(), "-pubout", "-outform",
         "DER", "-out", pub.string()});
    EXPECT_EQ(exported.exit_code, 0) << exported.err;
    return pub;
  }
  std::string PkiFile(const std::string& name) const { return (pki_ / name).string(); }

  // MakeToken: the card: "Jan Novak" (id 01) with the sign certificate and its key pair, which
  // may sign and decrypt, and "bez certifikatu" (id 02) with a key pair that may only sign.
  void MakeToken() {
    const testing_support::ProcessResult init =
        testing_support::RunProcess({"softhsm2-util", "--init-token", "--free", "--label", "karta",
                                     "--pin", kPin, "--so-pin", "so-secret"});
    ASSERT_EQ(init.exit_code, 0) << init.err;
    WriteObjects({
        {PkiFile("sign.key.der"), "privkey", "01", "Jan Novak",
         {"--usage-sign", "--usage-decrypt"}},
        {PublicKeyDer("sign").string(), "pubkey", "01", "Jan Novak", {}},
        {PkiFile("sign.cert.der"), "cert", "01", "Jan Novak", {}},
        {PkiFile("encrypt.key.der"), "privkey", "02", "bez certifikatu", {"--usage-sign"}},
        {PublicKeyDer("encrypt").string(), "pubkey", "02", "bez certifikatu", {}},
    });
  }

  // WriteMachineHive: the machine's providers: the first card provider on `card_module`, the
  // second on a module that is not there, and the default provider.
  void WriteMachineHive(const std::string& card_module) {
    const fs::path hive = platform::registry::MachineHivePath();
    fs::create_directories(hive.parent_path());
    ASSERT_TRUE(testing_support::WriteFileBytes(
        hive,
        "[SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\" + std::string(kICa) + "]\n"
        "\"Pkcs11Module\"=\"" + card_module + "\"\n"
        "[SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\ComfortChip CSP]\n"
        "\"Pkcs11Module\"=\"" + (work_ / "missing" / "libcard.so").string() + "\"\n"
        "[SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\" + kDefaultProvider + "]\n"
        "[SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider Types\\Type 001]\n"
        "\"Name\"=\"" + kDefaultProvider + "\"\n"));
  }

  void TrustTestPki() {
    platform::crypt::CertContextRef stored;
    platform::crypt::CertStore::OpenSystem("ROOT")->AddCertificate(
        testing_support::ReadFileBytes(pki_ / "root-ca.cert.der"),
        platform::crypt::AddDisposition::kUseExisting, &stored);
    platform::crypt::CertStore::OpenSystem("CA")->AddCertificate(
        testing_support::ReadFileBytes(pki_ / "intermediate-ca.cert.der"),
        platform::crypt::AddDisposition::kUseExisting, &stored);
  }

  // TokenObjects: what pkcs11-tool lists of `type` (after a login for private keys).
  std::string TokenObjects(const std::string& type) {
    if (type == "privkey")
      return Tool({"--login", "--pin", kPin, "--list-objects", "--type", type});
    return Tool({"--list-objects", "--type", type});
  }
  std::string AllTokenObjects() {
    return Tool({"--login", "--pin", kPin, "--list-objects"});
  }

  static LONG Put(const std::u16string& name) {
    BSTR text = Bstr(name);
    const LONG number = vardec::face::put_CryptographicServiceProvider(text);
    SysFreeString(text);
    return number;
  }
  static std::pair<LONG, std::string> Get() {
    BSTR out = nullptr;
    const LONG number = vardec::face::get_CryptographicServiceProvider(&out);
    std::string name = Ascii(out);
    SysFreeString(out);
    return {number, name};
  }
  static std::pair<LONG, INT> Delete(const std::u16string& provider, const std::u16string& filter) {
    BSTR p = Bstr(provider), f = Bstr(filter);
    INT count = -1;
    const LONG number = vardec::face::DeleteCerts(p, f, &count);
    SysFreeString(p);
    SysFreeString(f);
    return {number, count};
  }
  // SignAbc: a detached signature of "abc" with the card's certificate `cert` of the test PKI
  // as the default signing certificate; the number and the signature's DER in `der`.
  LONG SignAbc(const fs::path& der, const std::string& cert = "sign") {
    BSTR pem = Bstr(Wide(testing_support::ReadFileText(pki_ / (cert + ".cert.pem"))));
    EXPECT_EQ(vardec::face::put_DefaultCertSenderSignaturePem(pem), 0);
    SysFreeString(pem);
    BSTR in = Bstr(u"abc");
    BSTR signature = nullptr;
    const LONG number = vardec::face::SignDetached(in, &signature, 1);
    std::string base64 = Ascii(signature);
    base64.erase(std::remove_if(base64.begin(), base64.end(),
                                [](char c) { return c == '\r' || c == '\n'; }),
                 base64.end());
    SysFreeString(in);
    SysFreeString(signature);
    if (number == 0) {
      testing_support::ProcessOptions decode;
      decode.input = base64;
      const testing_support::ProcessResult decoded =
          testing_support::RunProcess({"openssl", "base64", "-d", "-A"}, decode);
      EXPECT_TRUE(decoded.ok()) << decoded.err;
      EXPECT_TRUE(testing_support::WriteFileBytes(der, decoded.out)) << der;
    }
    return number;
  }
  // VerifyAbc: openssl's verification of the detached signature `der` of "abc".
  testing_support::ProcessResult VerifyAbc(const fs::path& der) {
    const fs::path content = work_ / "abc.txt";
    EXPECT_TRUE(testing_support::WriteFileBytes(content, "abc"));
    return testing_support::RunProcess(
        {"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", der.string(),
         "-content", content.string(), "-CAfile", PkiFile("ca-chain.pem"), "-purpose", "any",
         "-out", "/dev/null"});
  }
  std::vector<platform::ui::DialogRequest> PinPrompts() const {
    std::vector<platform::ui::DialogRequest> prompts;
    for (const auto& r : responder_->Requests())
      if (r.kind == platform::ui::kPinPromptDialog) prompts.push_back(r);
    return prompts;
  }

  const char* module_ = nullptr;
  fs::path work_;
  fs::path pki_;
  std::unique_ptr<platform::ui::ScriptedDialogs> responder_;
};

}  // namespace card_testing
