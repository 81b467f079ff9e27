// Files that decide trust, planted for the loaded module as another user (or anyone) could plant
// them: the machine hive naming a token module, the module file itself, an anchor in "ROOT" and
// the user's hive naming a time-stamp server. Each is used only when it and its folder are the
// user's (or root's, for the machine's files) and nobody else may write them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/crypt/testing/test_signer.h"
#include "platform/registry/registry.h"
#include "platform/sys/user_state.h"
#include "tests/support/fresh_module.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr const char16_t* kCardProvider = u"I.CA CryptoPlus CSP v1.0";
constexpr const char* kPlantedTsa = "https://planted.invalid/tsa";

const char* SoftHsmModule() {
  for (const char* path :
       {"/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"})
    if (fs::exists(path)) return path;
  return nullptr;
}

// How a row plants its file: its owner, its mode and its folder's mode.
struct Planted {
  const char* why;
  bool foreign_owner;  // given to nobody (needs root)
  mode_t mode;
  mode_t folder_mode;
  bool used;
};

const Planted kPlantings[] = {
    {"the user's own, private", false, 0600, 0700, true},
    {"the user's own, readable by all", false, 0644, 0755, true},
    {"another user's", true, 0644, 0755, false},
    {"writable by all", false, 0666, 0755, false},
    {"writable by the group", false, 0660, 0700, false},
    {"in a folder all may write", false, 0644, 0777, false},
};

// Plant: gives `file` and its folder the row's owner and modes; false when the row needs root.
bool Plant(const Planted& row, const fs::path& file) {
  if (row.foreign_owner && ::geteuid() != 0) return false;
  EXPECT_EQ(::chmod(file.c_str(), row.mode), 0);
  if (row.foreign_owner) {
    EXPECT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
  }
  EXPECT_EQ(::chmod(file.parent_path().c_str(), row.folder_mode), 0);
  return true;
}

class TrustFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_.emplace(NODRIM_VARDEC_MODULE);
    module_ = fresh_->handle();
    ASSERT_NE(module_, nullptr);
  }
  template <typename F>
  F* Fn(const char* name) {
    void* symbol = dlsym(module_, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<F*>(symbol);
  }
  std::string Text(const char* getter) {
    BSTR out = nullptr;
    EXPECT_EQ(Fn<LONG(BSTR*)>(getter)(&out), 0);
    std::string ascii;
    for (UINT i = 0; out != nullptr && i < SysStringLen(out); ++i) {
      ascii += static_cast<char>(out[i]);
    }
    SysFreeString(out);
    return ascii;
  }

  std::optional<testing_support::FreshModule> fresh_;
  void* module_ = nullptr;
};

// The machine hive names the card provider's module: a refused hive gives the number of a
// provider that cannot be used, and the module is never loaded.
TEST_F(TrustFiles, TheMachineHiveNamesAModuleOnlyWhenItIsTrusted) {
  const char* softhsm = SoftHsmModule();
  if (softhsm == nullptr) GTEST_SKIP() << "SoftHSM2 is not installed";
  int n = 0;
  for (const Planted& row : kPlantings) {
    SCOPED_TRACE(row.why);
    testing_support::ScopedUserState state;
    ASSERT_TRUE(testing_support::WriteFileBytes(
        state.root() / "softhsm2.conf", "directories.tokendir = " + state.root().string() +
                                            "\nobjectstore.backend = file\nlog.level = ERROR\n"));
    ::setenv("SOFTHSM2_CONF", (state.root() / "softhsm2.conf").c_str(), 1);
    // A copy of its own for each row, so that whether this row loaded it can be told.
    const fs::path module = state.root() / "modules" / ("card" + std::to_string(n++) + ".so");
    fs::create_directories(module.parent_path());
    fs::copy_file(softhsm, module);
    const fs::path hive = platform::registry::MachineHivePath();
    ASSERT_TRUE(testing_support::WriteFileBytes(
        hive, "[SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\I.CA CryptoPlus CSP v1.0]\n"
              "\"Pkcs11Module\"=\"" + module.string() + "\"\n"));
    if (!Plant(row, hive)) continue;
    platform::Bstr name(kCardProvider);
    const LONG number = Fn<LONG(BSTR)>("SetCryptographicServiceProviderW")(name.get());
    void* loaded = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(loaded != nullptr, row.used);
    if (loaded != nullptr) dlclose(loaded);
    if (!row.used) {
      EXPECT_EQ(number, 5002);
    }
    ASSERT_EQ(::chmod(hive.parent_path().c_str(), 0700), 0);
  }
}

// The module file itself, named by a trusted hive: loaded only when root or the user owns it
// and nobody else may write it or its folder; a relative path is never loaded.
TEST_F(TrustFiles, ATokenModuleIsLoadedOnlyWhenItIsTrusted) {
  const char* softhsm = SoftHsmModule();
  if (softhsm == nullptr) GTEST_SKIP() << "SoftHSM2 is not installed";
  struct Row {
    Planted planted;
    bool relative;
  };
  std::vector<Row> rows;
  for (const Planted& p : kPlantings) rows.push_back({p, false});
  rows.push_back({{"named by a relative path", false, 0644, 0755, false}, true});
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.planted.why);
    testing_support::ScopedUserState state;
    ASSERT_TRUE(testing_support::WriteFileBytes(
        state.root() / "softhsm2.conf", "directories.tokendir = " + state.root().string() +
                                            "\nobjectstore.backend = file\nlog.level = ERROR\n"));
    ::setenv("SOFTHSM2_CONF", (state.root() / "softhsm2.conf").c_str(), 1);
    const fs::path module = state.root() / "modules" / ("module" + std::to_string(n++) + ".so");
    fs::create_directories(module.parent_path());
    fs::copy_file(softhsm, module);
    const std::string named =
        row.relative ? fs::relative(module, fs::current_path()).string() : module.string();
    ASSERT_TRUE(testing_support::WriteFileBytes(
        platform::registry::MachineHivePath(),
        "[SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\I.CA CryptoPlus CSP v1.0]\n"
        "\"Pkcs11Module\"=\"" + named + "\"\n"));
    if (!Plant(row.planted, module)) continue;
    platform::Bstr name(kCardProvider);
    const LONG number = Fn<LONG(BSTR)>("SetCryptographicServiceProviderW")(name.get());
    void* loaded = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(loaded != nullptr, row.planted.used);
    if (loaded != nullptr) dlclose(loaded);
    if (!row.planted.used) {
      EXPECT_EQ(number, 5002);
    }
    ASSERT_EQ(::chmod(module.parent_path().c_str(), 0700), 0);
  }
}

// An anchor in the user's "ROOT" folder makes the test PKI's signing certificate trusted only
// when the anchor's file and the folder pass. One user state for all rows: the engine keeps the
// personal store it opened first.
TEST_F(TrustFiles, AnAnchorInRootIsTrustedOnlyWhenItIsTrusted) {
  testing_support::ScopedUserState state;
  crypt_testing::AddTestSignerToMy();
  const fs::path pki = crypt_testing::TestPki();
  platform::crypt::CertContextRef stored;
  ASSERT_TRUE(platform::crypt::CertStore::OpenSystem("CA")->AddCertificate(
      testing_support::ReadFileBytes(pki / "intermediate-ca.cert.der"),
      platform::crypt::AddDisposition::kAlways, &stored));
  const std::string pem = testing_support::ReadFileText(pki / "sign.cert.pem");
  const fs::path folder = platform::crypt::SystemStoreFolder("ROOT");
  for (const Planted& row : kPlantings) {
    SCOPED_TRACE(row.why);
    // The anchor written afresh as the store writes it, then planted.
    fs::remove_all(folder);
    ASSERT_TRUE(platform::crypt::CertStore::OpenSystem("ROOT")->AddCertificate(
        testing_support::ReadFileBytes(pki / "root-ca.cert.der"),
        platform::crypt::AddDisposition::kAlways, &stored));
    fs::path anchor;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".cer") anchor = entry.path();
    }
    ASSERT_FALSE(anchor.empty());
    if (!Plant(row, anchor)) continue;
    platform::Bstr text(std::u16string(pem.begin(), pem.end()));
    ASSERT_EQ(Fn<LONG(BSTR)>("SetLastCertSenderSignaturePemW")(text.get()), 0);
    const LONG number = Fn<LONG(LONG)>("VerifyCertificateChainW")(1);  // the sender's signature
    if (row.used) {
      EXPECT_EQ(number, 0);
    } else {
      EXPECT_NE(number, 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  }
}

// The user's hive names the time-stamp server: a planted one is used only when it passes.
TEST_F(TrustFiles, TheUsersHiveNamesTheTimeStampServerOnlyWhenItIsTrusted) {
  for (const Planted& row : kPlantings) {
    SCOPED_TRACE(row.why);
    testing_support::ScopedUserState state;
    const fs::path hive = platform::registry::HivePath(HKEY_CURRENT_USER);
    ASSERT_TRUE(testing_support::WriteFileBytes(
        hive, "[Software\\Trelvik\\Nodrim\\DefaultOptionsDlg]\n\"TsaServer\"=\"" +
                  std::string(kPlantedTsa) + "\"\n"));
    if (!Plant(row, hive)) continue;
    EXPECT_EQ(Text("GetCfgTsaServerW") == kPlantedTsa, row.used);
    ASSERT_EQ(::chmod(hive.parent_path().c_str(), 0700), 0);
  }
}

}  // namespace
