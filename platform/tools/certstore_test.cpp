// nodrim-certstore end to end: a PKCS#12 made by the openssl tool imported into "MY" signs
// through its key link (checked by openssl dgst), unprotected by default and under its
// passphrase with --protect; a key file others can read is refused by name; certificates and
// CRLs are imported, listed and deleted; "ROOT" lists the machine's anchors as the system's; usage
// errors and help; a second import replaces the key file, a killed import leaves no key behind
// the next store operation, protected keys are marked, thumbprints are taken in openssl's form.
// Inputs that are no file (a folder, /dev/zero, a FIFO without a writer) end with the reason
// and pipes feed the imports; a relative or very long NODRIM_HOME holds what is imported; store
// files that cannot be read are listed as such at once; names cannot forge listing lines.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/private_key.h"
#include "platform/crypt/store_files.h"
#include "platform/crypt/testing/test_machine_anchors.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/last_error.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/window_types.h"
#include "platform/win_error.h"
#include "tests/support/child_process.h"
#include "tests/support/forked_child.h"
#include "tests/support/read_file.h"
#include "tests/support/rounds.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace platform::crypt;
using crypt_testing::TestPki;
using crypt_testing::WriteOwnerOnlyFile;
using testing_support::ProcessResult;
using testing_support::ReadFileBytes;
using testing_support::ReadFileText;
using testing_support::RunProcess;
using testing_support::WriteFileBytes;

struct Result {
  int status;
  std::string out;
  std::string err;
};

// kToolLimit: longer than any call of the tool takes; one that waits for ever is killed there
// (status -1).
constexpr std::chrono::seconds kToolLimit{60};

// Tool: runs nodrim-certstore with `args` and `environment` on top of the test's; its standard
// error also goes to the test's log.
Result Tool(std::vector<std::string> args,
            std::vector<std::pair<std::string, std::string>> environment = {}) {
  args.insert(args.begin(), NODRIM_CERTSTORE_TOOL);
  testing_support::ProcessOptions options;
  options.environment = std::move(environment);
  options.time_limit = kToolLimit;
  const ProcessResult result = RunProcess(args, options);
  std::cerr << result.err;
  return {result.exit_code, result.out, result.err};
}

// ToolInBash: runs nodrim-certstore as bash runs `command` ("$T" is the tool, "$1"... the
// `arguments`), for pipes, process substitution and a working folder of its own.
Result ToolInBash(const std::string& command, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"bash", "-c", "T=" NODRIM_CERTSTORE_TOOL "; " + command,
                                   "bash"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  testing_support::ProcessOptions options;
  options.time_limit = kToolLimit;
  const ProcessResult result = RunProcess(argv, options);
  std::cerr << result.err;
  return {result.exit_code, result.out, result.err};
}

class CertStoreToolTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string pki = TestPki().string();
    ASSERT_TRUE(WriteOwnerOnlyFile(work_ / "pass", "heslo 123\n"));
    const ProcessResult exported =
        RunProcess({"openssl", "pkcs12", "-export", "-name", "Jan", "-inkey", pki + "/sign.key.pem",
                    "-in", pki + "/sign.cert.pem", "-certfile", pki + "/ca-chain.pem", "-passout",
                    "file:" + (work_ / "pass").string(), "-out", (work_ / "jan.p12").string()});
    ASSERT_TRUE(exported.ok()) << exported.err;
  }

  testing_support::ScopedUserState state_;
  const testing_support::ScratchFolder scratch_;
  const std::filesystem::path work_ = scratch_.path();
};

// SignsForOpenssl: signs a text with `key` and has openssl dgst verify it with the "sign"
// certificate's public key.
void SignsForOpenssl(EVP_PKEY* key, const std::filesystem::path& work) {
  const std::string data = "Podepsaná data";
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  ASSERT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key), 1);
  size_t len = 0;
  ASSERT_EQ(EVP_DigestSign(ctx.get(), nullptr, &len,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size()),
            1);
  std::string sig(len, '\0');
  ASSERT_EQ(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size()),
            1);
  sig.resize(len);
  ASSERT_TRUE(WriteFileBytes(work / "data", data));
  ASSERT_TRUE(WriteFileBytes(work / "sig", sig));
  const ProcessResult public_key = RunProcess(
      {"openssl", "x509", "-in", (TestPki() / "sign.cert.pem").string(), "-pubkey", "-noout"});
  ASSERT_TRUE(public_key.ok()) << public_key.err;
  ASSERT_TRUE(WriteFileBytes(work / "pub.pem", public_key.out));
  const ProcessResult verified =
      RunProcess({"openssl", "dgst", "-sha256", "-verify", (work / "pub.pem").string(),
                  "-signature", (work / "sig").string(), (work / "data").string()});
  EXPECT_TRUE(verified.ok()) << "openssl dgst did not verify the signature: " << verified.err;
}

// By default the key opens without a prompt, as the user store keeps it; with --protect it is
// kept under the file's passphrase and asked for once.
TEST_F(CertStoreToolTest, ImportedPkcs12SignsThroughItsKeyLink) {
  const struct {
    const char* what;
    std::vector<std::string> flags;
    bool encrypted;  // on disk, as the openssl tool sees it
    std::size_t prompts;
  } kCases[] = {
      {"unprotected by default", {}, false, 0},
      {"--protect", {"--protect"}, true, 1},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    testing_support::ScopedUserState state;
    std::vector<std::string> args = {"import-pfx", (work_ / "jan.p12").string(),
                                     "--passphrase-file", (work_ / "pass").string()};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    Result r = Tool(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("[MY]"), std::string::npos);
    EXPECT_NE(r.out.find("CN=Jan Novák"), std::string::npos);
    EXPECT_NE(r.out.find("Serial:  3001"), std::string::npos);

    auto my = CertStore::OpenSystem(kStoreMy)->Certificates();
    ASSERT_EQ(my.size(), 1u);
    EXPECT_EQ(my[0]->der(), ReadFileBytes(TestPki() / "sign.cert.der"));
    ASSERT_TRUE(my[0]->key_link());
    // The issuers went to "CA", none to "ROOT" (which shows only the machine's anchors).
    EXPECT_EQ(CertStore::OpenSystem(kStoreCa)->Certificates().size(), 2u);
    CertStoreRef root = CertStore::OpenSystem(kStoreRoot);
    for (const auto& anchor : root->Certificates()) EXPECT_TRUE(root->IsMachineAnchor(*anchor));

    // Whether the file on disk needs a passphrase, by the openssl tool.
    const auto key_file = SoftwareKeyFile(*my[0]->key_link());
    struct stat st {};
    ASSERT_EQ(stat(key_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const ProcessResult read =
        RunProcess({"openssl", "pkey", "-in", key_file.string(), "-noout", "-passin", "pass:"});
    EXPECT_EQ(read.exit_code != 0, row.encrypted);

    platform::ui::ScriptedDialogs dialogs({IDOK, u"heslo 123", {}});
    EvpPkeyPtr key = AcquirePrivateKey(*my[0]);
    ASSERT_TRUE(key);
    EXPECT_EQ(dialogs.Requests().size(), row.prompts);
    SignsForOpenssl(key.get(), work_);
  }
}

TEST_F(CertStoreToolTest, KeyFileThatOthersCanReadIsRefused) {
  ASSERT_EQ(Tool({"import-pfx", (work_ / "jan.p12").string(), "--passphrase-file",
                  (work_ / "pass").string()})
                .status,
            0);
  auto cert = CertStore::OpenSystem(kStoreMy)->Certificates().at(0);
  const auto key_file = SoftwareKeyFolder() / (cert->key_link()->container + ".key");
  ASSERT_EQ(chmod(key_file.c_str(), 0644), 0);
  Result r = Tool({"list", "MY"});
  EXPECT_EQ(r.status, 0);
  // The line names the file, so the user knows what to chmod.
  EXPECT_NE(r.out.find("REFUSED: the key file " + key_file.string() +
                       " can be read by other users or is not yours (chmod 600 it)"),
            std::string::npos)
      << r.out;
  platform::ui::ScriptedDialogs dialogs({IDOK, u"heslo 123", {}});
  SetLastError(0);
  EXPECT_FALSE(AcquirePrivateKey(*cert));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_PERM));
  EXPECT_TRUE(dialogs.Requests().empty());  // refused before anything is asked
}

TEST_F(CertStoreToolTest, ImportListDeleteAndRefusals) {
  const std::string pki = TestPki().string();
  ASSERT_TRUE(WriteOwnerOnlyFile(work_ / "empty", "\n"));
  Result r = Tool({"import", "AddressBook", pki + "/encrypt.cert.pem"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = Tool({"import", "ROOT", pki + "/root-ca.cert.der"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = Tool({"list"});
  EXPECT_NE(r.out.find("[AddressBook]"), std::string::npos);
  EXPECT_NE(r.out.find("CN=Marie Dvořáková"), std::string::npos);
  EXPECT_NE(r.out.find("[ROOT]"), std::string::npos);
  EXPECT_NE(r.out.find("Valid:   2020-01-01 00:00:00 UTC - 2049-12-31 23:59:59 UTC"),
            std::string::npos);

  auto book = CertStore::OpenSystem(kStoreAddressBook)->Certificates();
  ASSERT_EQ(book.size(), 1u);
  r = Tool({"delete", "AddressBook", Sha1Hex(book[0]->sha1())});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(CertStore::OpenSystem(kStoreAddressBook)->Certificates().empty());

  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
  } kRefused[] = {
      {"no command", {}, 2},
      {"a passphrase on the command line", {"import-pfx", "x.p12", "--passphrase", "x"}, 2},
      {"wrong passphrase",
       {"import-pfx", (work_ / "jan.p12").string(), "--passphrase-file", pki + "/p12.pass"},
       1},
      {"protection asked for a PKCS#12 without a passphrase (nothing to protect the key with)",
       {"import-pfx", pki + "/sign-nopass.p12", "--protect", "--passphrase-file",
        (work_ / "empty").string()},
       1},
      {"MY without a key: a wrong store, as an unknown one",
       {"import", "MY", pki + "/sign.cert.pem"}, 2},
      {"MY in another case", {"import", "my", pki + "/sign.cert.pem"}, 2},
      {"import into an unknown store", {"import", "Trust", pki + "/sign.cert.pem"}, 2},
      {"list of an unknown store", {"list", "Trust"}, 2},
      {"delete from an unknown store", {"delete", "Trust", "00"}, 2},
      {"an unknown command", {"show", "MY"}, 2},
      {"a private key is neither certificate nor CRL", {"import", "CA", pki + "/sign.key.pem"}, 1},
      {"bytes that are neither in DER", {"import", "CA", (work_ / "pass").string()}, 1},
      {"unknown thumbprint", {"delete", "CA", "00"}, 1},
  };
  for (const auto& row : kRefused) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Tool(row.args).status, row.status);
  }
  // Help is no usage error: it goes to standard output.
  r = Tool({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: nodrim-certstore import-pfx"), std::string::npos) << r.out;
  EXPECT_TRUE(CertStore::OpenSystem(kStoreMy)->Certificates().empty());
  EXPECT_EQ(std::filesystem::exists(SoftwareKeyFolder()) &&
                !std::filesystem::is_empty(SoftwareKeyFolder()),
            false);
}

// A PKCS#12 without a passphrase imports unprotected: nothing in it asks for one.
TEST_F(CertStoreToolTest, Pkcs12WithoutAPassphraseImportsUnprotected) {
  ASSERT_TRUE(WriteOwnerOnlyFile(work_ / "empty", "\n"));
  Result r = Tool({"import-pfx", (TestPki() / "sign-nopass.p12").string(), "--passphrase-file",
                   (work_ / "empty").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  auto my = CertStore::OpenSystem(kStoreMy)->Certificates();
  ASSERT_EQ(my.size(), 1u);
  platform::ui::ScriptedDialogs dialogs({IDCANCEL, u"", {}});
  EvpPkeyPtr key = AcquirePrivateKey(*my[0]);
  ASSERT_TRUE(key);
  EXPECT_TRUE(dialogs.Requests().empty());
  SignsForOpenssl(key.get(), work_);
}

// CRLs, PEM or DER, go into a store, are listed beside its certificates and deleted by their
// thumbprint; the store keeps the bytes the openssl tool wrote.
TEST_F(CertStoreToolTest, CrlsAreImportedListedAndDeleted) {
  const std::string pki = TestPki().string();
  Result r = Tool({"import", "CA", pki + "/intermediate-ca.crl.pem"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = Tool({"import", "CA", pki + "/root-ca.crl.der"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The same CRL again adds nothing.
  r = Tool({"import", "CA", pki + "/intermediate-ca.crl.der"});
  ASSERT_EQ(r.status, 0) << r.out;

  auto crls = CertStore::OpenSystem(kStoreCa)->Crls();
  ASSERT_EQ(crls.size(), 2u);
  EXPECT_EQ(crls[0]->der(), ReadFileBytes(TestPki() / "intermediate-ca.crl.der"));
  EXPECT_EQ(crls[1]->der(), ReadFileBytes(TestPki() / "root-ca.crl.der"));
  EXPECT_TRUE(CertStore::OpenSystem(kStoreCa)->Certificates().empty());

  r = Tool({"list", "CA"});
  ASSERT_EQ(r.status, 0);
  const std::string inter = "[CA] CRL " + Sha1Hex(crls[0]->sha1());
  const std::string root = "[CA] CRL " + Sha1Hex(crls[1]->sha1());
  ASSERT_NE(r.out.find(inter), std::string::npos) << r.out;
  ASSERT_NE(r.out.find(root), std::string::npos) << r.out;
  // The intermediate's CRL lists the revoked certificate; the root's lists none.
  const std::string inter_entry = r.out.substr(r.out.find(inter));
  EXPECT_NE(inter_entry.find("Revoked: 1"), std::string::npos) << r.out;
  const std::string root_entry = r.out.substr(r.out.find(root));
  EXPECT_NE(root_entry.find("Revoked: 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Issuer:  "), std::string::npos);

  r = Tool({"delete", "CA", Sha1Hex(crls[0]->sha1())});
  EXPECT_EQ(r.status, 0) << r.out;
  crls = CertStore::OpenSystem(kStoreCa)->Crls();
  ASSERT_EQ(crls.size(), 1u);
  EXPECT_EQ(crls[0]->der(), ReadFileBytes(TestPki() / "root-ca.crl.der"));
}

// A file of several certificates and CRLs imports whole, each listed; a file with a block that
// cannot be read is refused before anything of it is added.
TEST_F(CertStoreToolTest, ImportTakesEveryCertificateAndCrlOfTheFile) {
  const std::string pki = TestPki().string();
  const std::string chain = ReadFileText(TestPki() / "ca-chain.pem");
  const std::string crl = ReadFileText(TestPki() / "intermediate-ca.crl.pem");
  const std::string key = ReadFileText(TestPki() / "sign.key.pem");
  // A certificate block whose DER is cut short after its first bytes.
  const std::string damaged =
      "-----BEGIN CERTIFICATE-----\nMIIDAzCCAeugAwIBAgIBATANBgkqhkiG9w0BAQsFADA=\n"
      "-----END CERTIFICATE-----\n";
  struct Row {
    const char* what;
    std::string text;
    int status;
    size_t certs;
    size_t crls;
  };
  const Row rows[] = {
      {"the chain: root and issuing CA", chain, 0, 2, 0},
      {"the chain with a CRL and a key between", chain + key + crl, 0, 2, 1},
      {"a damaged certificate after good ones", chain + damaged, 1, 0, 0},
      {"only a key", key, 1, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing_support::ScopedUserState state;
    const std::filesystem::path file = work_ / "bundle.pem";
    ASSERT_TRUE(WriteFileBytes(file, row.text));
    const Result r = Tool({"import", "CA", file.string()});
    EXPECT_EQ(r.status, row.status) << r.out;
    const auto ca = CertStore::OpenSystem(kStoreCa);
    EXPECT_EQ(ca->Certificates().size(), row.certs);
    EXPECT_EQ(ca->Crls().size(), row.crls);
    const Result listed = Tool({"list", "CA"});
    for (const auto& cert : ca->Certificates()) {
      EXPECT_NE(listed.out.find("[CA] " + Sha1Hex(cert->sha1())), std::string::npos)
          << listed.out;
    }
    for (const auto& have : ca->Crls()) {
      EXPECT_NE(listed.out.find("[CA] CRL " + Sha1Hex(have->sha1())), std::string::npos)
          << listed.out;
    }
  }
  // Both certificates of the chain are the ones openssl reads from it.
  testing_support::ScopedUserState state;
  ASSERT_EQ(Tool({"import", "CA", pki + "/ca-chain.pem"}).status, 0);
  std::set<std::string> ours;
  for (const auto& cert : CertStore::OpenSystem(kStoreCa)->Certificates()) {
    ours.insert(Sha1Hex(cert->sha1()));
  }
  std::set<std::string> openssls;
  for (const char* name : {"root-ca.cert.pem", "intermediate-ca.cert.pem"}) {
    const ProcessResult f = RunProcess({"openssl", "x509", "-in", (TestPki() / name).string(),
                                        "-noout", "-fingerprint", "-sha1"});
    ASSERT_TRUE(f.ok()) << f.err;
    std::string hex;
    for (char c : f.out.substr(f.out.find('=') + 1)) {
      if (std::isxdigit(static_cast<unsigned char>(c))) {
        hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      }
    }
    openssls.insert(hex);
  }
  EXPECT_EQ(ours, openssls);
}

// "ROOT" lists the machine's anchors as the system's; they cannot be deleted, and the machine
// hive switches them off.
TEST_F(CertStoreToolTest, RootListsTheMachinesAnchorsAsTheSystems) {
  const std::string pki = TestPki().string();
  const auto bundle = work_ / "bundle.pem";
  ASSERT_TRUE(
      WriteFileBytes(bundle, testing_support::ReadFileText(TestPki() / "root-ca.cert.pem")));
  crypt_testing::SetMachineAnchors(bundle);
  ASSERT_EQ(Tool({"import", "ROOT", pki + "/tsa.cert.pem"}).status, 0);

  const std::string root_thumb =
      Sha1Hex(CertContext::FromDer(ReadFileBytes(TestPki() / "root-ca.cert.der"))->sha1());
  const std::string tsa_thumb =
      Sha1Hex(CertContext::FromDer(ReadFileBytes(TestPki() / "tsa.cert.der"))->sha1());
  Result r = Tool({"list", "ROOT"});
  ASSERT_EQ(r.status, 0);
  const std::size_t system = r.out.find("[ROOT] " + root_thumb + "\n  Held by: the system");
  const std::size_t own = r.out.find("[ROOT] " + tsa_thumb + "\n  Subject:");
  EXPECT_NE(system, std::string::npos) << r.out;
  EXPECT_NE(own, std::string::npos) << r.out;
  EXPECT_LT(own, system);  // the user's own first

  r = Tool({"delete", "ROOT", root_thumb});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(CertStore::OpenSystem(kStoreRoot)->Certificates().size(), 2u);

  crypt_testing::SetMachineAnchors({});
  r = Tool({"list", "ROOT"});
  EXPECT_EQ(r.out.find(root_thumb), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(tsa_thumb), std::string::npos) << r.out;
}

namespace fs = std::filesystem;

// KeyFiles: the names of the key files in the personal store's key folder.
std::set<std::string> KeyFiles() {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(SoftwareKeyFolder(), ec), end; !ec && it != end;
       it.increment(ec)) {
    out.insert(it->path().filename().string());
  }
  return out;
}

// LoneLinks: how many key links of the personal store have no certificate beside them.
int LoneLinks() {
  int lone = 0;
  std::error_code ec;
  for (fs::directory_iterator it(SystemStoreFolder(kStoreMy), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().extension() != ".link") continue;
    fs::path cer = it->path();
    lone += !fs::exists(cer.replace_extension(".cer"));
  }
  return lone;
}

// The same certificate imported again keeps its container and replaces its key file (here
// with a protected one), leaving no second key behind; "list MY" marks the protected key.
TEST_F(CertStoreToolTest, SecondImportReplacesItsKeyFile) {
  const std::vector<std::string> import = {"import-pfx", (work_ / "jan.p12").string(),
                                           "--passphrase-file", (work_ / "pass").string()};
  ASSERT_EQ(Tool(import).status, 0);
  const std::set<std::string> first = KeyFiles();
  ASSERT_EQ(first.size(), 1u);
  Result r = Tool({"list", "MY"});
  EXPECT_NE(r.out.find("(software)\n"), std::string::npos) << r.out;

  std::vector<std::string> again = import;
  again.push_back("--protect");
  ASSERT_EQ(Tool(again).status, 0);
  EXPECT_EQ(KeyFiles(), first);
  auto my = CertStore::OpenSystem(kStoreMy)->Certificates();
  ASSERT_EQ(my.size(), 1u);
  EXPECT_EQ(my[0]->key_link()->container + ".key", *first.begin());
  r = Tool({"list", "MY"});
  EXPECT_NE(r.out.find("(software, protected)\n"), std::string::npos) << r.out;
  platform::ui::ScriptedDialogs dialogs({IDOK, u"heslo 123", {}});
  EvpPkeyPtr key = AcquirePrivateKey(*my[0]);
  ASSERT_TRUE(key);
  EXPECT_EQ(dialogs.Requests().size(), 1u);
}

// A thumbprint is taken as openssl x509 -fingerprint prints it, and with blanks, in any case.
TEST_F(CertStoreToolTest, ThumbprintsInEveryCommonForm) {
  const std::string cert = (TestPki() / "encrypt.cert.pem").string();
  const ProcessResult fingerprint =
      RunProcess({"openssl", "x509", "-in", cert, "-noout", "-fingerprint", "-sha1"});
  ASSERT_TRUE(fingerprint.ok()) << fingerprint.err;
  const std::string& line = fingerprint.out;
  // "SHA1 Fingerprint=AB:CD:..." 
  const std::string colons = line.substr(line.find('=') + 1, 59);
  std::string plain;
  for (char c : colons) {
    if (c != ':') plain.push_back(c);
  }
  std::string blanks = colons;
  for (char& c : blanks) c = c == ':' ? ' ' : static_cast<char>(std::tolower(c));
  const struct {
    const char* what;
    std::string thumbprint;
  } kForms[] = {
      {"colons, upper case, as openssl prints it", colons},
      {"blanks, lower case", blanks},
      {"no separators, upper case", plain},
  };
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.what);
    ASSERT_EQ(Tool({"import", "AddressBook", cert}).status, 0);
    const Result r = Tool({"delete", "AddressBook", form.thumbprint});
    EXPECT_EQ(r.status, 0) << form.thumbprint;
    EXPECT_TRUE(CertStore::OpenSystem(kStoreAddressBook)->Certificates().empty());
  }
}

// The list of every store counts the machine's anchors in one line; --all and "list ROOT" show
// them. A NODRIM_HOME that does not exist is reported, not made. Help names every exit code.
TEST_F(CertStoreToolTest, ListCountsTheMachinesAnchorsUnlessAll) {
  const auto bundle = work_ / "bundle.pem";
  ASSERT_TRUE(
      WriteFileBytes(bundle, testing_support::ReadFileText(TestPki() / "root-ca.cert.pem")));
  crypt_testing::SetMachineAnchors(bundle);
  ASSERT_EQ(Tool({"import", "ROOT", (TestPki() / "tsa.cert.pem").string()}).status, 0);
  const std::string anchor =
      Sha1Hex(CertContext::FromDer(ReadFileBytes(TestPki() / "root-ca.cert.der"))->sha1());
  const std::string own =
      Sha1Hex(CertContext::FromDer(ReadFileBytes(TestPki() / "tsa.cert.der"))->sha1());
  const std::string count_line =
      "[ROOT] and 1 anchors held by the system (read-only; list ROOT or --all shows them)\n";
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool anchors_shown;
  } kCases[] = {
      {"every store", {"list"}, false},
      {"every store, --all", {"list", "--all"}, true},
      {"ROOT by name", {"list", "ROOT"}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const Result r = Tool(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("[ROOT] " + own), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[ROOT] " + anchor) != std::string::npos, c.anchors_shown) << r.out;
    EXPECT_EQ(r.out.find(count_line) != std::string::npos, !c.anchors_shown) << r.out;
  }

  const fs::path missing = work_ / "no such home";
  const Result r = Tool({"list"}, {{"NODRIM_HOME", missing.string()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(missing));
  const Result help = Tool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Exit status: 0 done, 1 failed (the reason on standard error), 2 usage "
                          "error."),
            std::string::npos)
      << help.out;
}

// import-pfx killed at random moments, then one store operation (the import again): no key
// file is left that no certificate names, and every certificate has its key.
TEST_F(CertStoreToolTest, KilledImportLeavesNoKeyAfterTheNextOperation) {
  const int rounds = testing_support::Rounds(8, 40);
  const std::vector<std::string> import = {NODRIM_CERTSTORE_TOOL, "import-pfx",
                                           (work_ / "jan.p12").string(), "--passphrase-file",
                                           (work_ / "pass").string()};
  long long took = 0;
  {
    testing_support::ScopedUserState state;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Tool(std::vector<std::string>(import.begin() + 1, import.end())).status, 0);
    took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                start)
               .count();
  }
  std::mt19937 rng(20261216);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testing_support::ScopedUserState state;
    const long long delay = std::uniform_int_distribution<long long>(0, took)(rng);
    testing_support::BackgroundProcess child(import, testing_support::ChildOutput::kDiscarded);
    ASSERT_GT(child.pid(), 0);
    const timespec pause{static_cast<time_t>(delay / 1000000000),
                         static_cast<long>(delay % 1000000000)};
    ::nanosleep(&pause, nullptr);
    ASSERT_NE(child.Stop(SIGKILL), -1);
    // The next operation: the import again, as the user would try it.
    ASSERT_EQ(Tool(std::vector<std::string>(import.begin() + 1, import.end())).status, 0);
    std::set<std::string> linked;
    for (const auto& cert : CertStore::OpenSystem(kStoreMy)->Certificates()) {
      if (!cert->key_link()) continue;
      linked.insert(cert->key_link()->container + ".key");
      EXPECT_EQ(CheckSoftwareKeyFile(*cert->key_link()), 0u) << "a certificate without its key";
    }
    EXPECT_EQ(KeyFiles(), linked);
    EXPECT_EQ(linked.size(), 1u);
    EXPECT_EQ(LoneLinks(), 0) << "a key link without its certificate";
  }
}

// An import that runs out of disk between the key link and the certificate leaves neither
// behind, nor its key; the next import puts all three in place.
TEST_F(CertStoreToolTest, ImportOnAFullDiskLeavesNoLinkWithoutItsCertificate) {
  // An EC key is small and its certificate, signed by the RSA issuing CA, large: a limit
  // between them lets the key and its link through and stops the certificate.
  const std::string pki = TestPki().string();
  const std::string work = work_.string();
  const ProcessResult made = testing_support::RunShell(
      "set -e; cd \"$1\"; openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 "
      "-out ec.key 2>/dev/null; openssl req -new -key ec.key -subj '/C=CZ/O=Zkušební "
      "organizace s velmi dlouhým názvem/CN=Jan Novák se zkušebním klíčem EC' -utf8 -out ec.csr; "
      "printf 'basicConstraints=CA:FALSE\\nkeyUsage=critical,digitalSignature\\n' > ec.ext; "
      "openssl x509 -req -in ec.csr -CA \"$2/intermediate-ca.cert.pem\" -CAkey "
      "\"$2/intermediate-ca.key.pem\" -set_serial 0x4001 -days 30 -extfile ec.ext -out ec.pem "
      "2>/dev/null; openssl pkcs12 -export -in ec.pem -inkey ec.key -out ec.p12 "
      "-passout file:pass",
      {work, pki});
  ASSERT_TRUE(made.ok()) << made.err;
  const auto cert_size = std::filesystem::file_size(work_ / "ec.pem");
  ASSERT_GT(cert_size, 1000u) << "the PEM certificate; its DER is about three quarters";
  const std::vector<std::string> import = {NODRIM_CERTSTORE_TOOL, "import-pfx",
                                           (work_ / "ec.p12").string(), "--passphrase-file",
                                           (work_ / "pass").string()};
  const int status = testing_support::RunForked([&] {
    testing_support::LimitFileSize(500);
    std::vector<char*> argv;
    for (const std::string& a : import) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    return 127;
  });
  ASSERT_TRUE(testing_support::ExitedWith(status, 1)) << status;
  EXPECT_EQ(LoneLinks(), 0) << "the failed import's link stayed";
  EXPECT_TRUE(CertStore::OpenSystem(kStoreMy)->Certificates().empty());
  EXPECT_TRUE(KeyFiles().empty());

  ASSERT_EQ(Tool(std::vector<std::string>(import.begin() + 1, import.end())).status, 0);
  const auto certs = CertStore::OpenSystem(kStoreMy)->Certificates();
  ASSERT_EQ(certs.size(), 1u);
  ASSERT_TRUE(certs[0]->key_link());
  EXPECT_EQ(CheckSoftwareKeyFile(*certs[0]->key_link()), 0u);
  EXPECT_EQ(LoneLinks(), 0);
}

// What import, import-pfx and --passphrase-file are given: a folder, a device without end, a
// missing file and a FIFO no writer opens each end at once (the FIFO after its wait) with
// status 1 and the reason; nothing is imported.
TEST_F(CertStoreToolTest, ImportsOfWhatIsNoFileEndWithTheReason) {
  const std::string pki = TestPki().string();
  const std::string folder = work_.string();
  const std::string fifo = (work_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string p12 = (work_ / "jan.p12").string();
  const std::string missing = (work_ / "missing.pem").string();
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string said;
  } kCases[] = {
      {"a folder to import", {"import", "CA", folder}, folder + ": cannot be read: is a folder"},
      {"a folder as PKCS#12", {"import-pfx", folder, "--passphrase-file", pki + "/p12.pass"},
       folder + ": cannot be read: is a folder"},
      {"a folder as the passphrase file", {"import-pfx", p12, "--passphrase-file", folder},
       folder + ": cannot be read: is a folder"},
      // Read up to the bound, not until memory runs out.
      {"/dev/zero to import", {"import", "CA", "/dev/zero"},
       "/dev/zero: cannot be read: holds more than 64 MiB"},
      {"/dev/zero as PKCS#12", {"import-pfx", "/dev/zero", "--passphrase-file", pki + "/p12.pass"},
       "/dev/zero: cannot be read: holds more than 64 MiB"},
      {"/dev/zero as the passphrase file", {"import-pfx", p12, "--passphrase-file", "/dev/zero"},
       "/dev/zero: cannot be read: holds more than 1 MiB"},
      // The system's own text for the error.
      {"a missing file", {"import", "CA", missing},
       missing + ": cannot be read: No such file or directory"},
      {"a missing PKCS#12", {"import-pfx", missing, "--passphrase-file", pki + "/p12.pass"},
       missing + ": cannot be read: No such file or directory"},
      {"a FIFO that no writer opens", {"import", "CA", fifo},
       fifo + ": cannot be read: a FIFO that no writer opened within 5 s"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    const Result r = Tool(row.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("nodrim-certstore: " + row.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(CertStore::OpenSystem(kStoreCa)->Certificates().empty());
  EXPECT_TRUE(CertStore::OpenSystem(kStoreMy)->Certificates().empty());
}

// Pipes feed the imports as files do: standard input, a shell's process substitution (also
// for the passphrase) and a FIFO whose writer comes after the tool opened it.
TEST_F(CertStoreToolTest, PipesFeedTheImports) {
  const std::string pki = TestPki().string();
  const std::string fifo = (work_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* what;
    std::string command;
    const char* store;
    std::size_t certs;
  } kCases[] = {
      {"standard input", "\"$T\" import CA /dev/stdin < \"$1/root-ca.cert.pem\"", kStoreCa, 1},
      {"process substitution", "\"$T\" import CA <(cat \"$1/ca-chain.pem\")", kStoreCa, 2},
      {"a FIFO whose writer comes later",
       "(sleep 0.5; cat \"$1/root-ca.cert.pem\" > \"$2\") & \"$T\" import CA \"$2\"; s=$?; "
       "wait; exit $s",
       kStoreCa, 1},
      {"a PKCS#12 and its passphrase through process substitution",
       "\"$T\" import-pfx <(cat \"$3\") --passphrase-file <(printf 'heslo 123\\n')", kStoreMy, 1},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    testing_support::ScopedUserState state;
    const Result r = ToolInBash(row.command, {pki, fifo, (work_ / "jan.p12").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(CertStore::OpenSystem(row.store)->Certificates().size(), row.certs);
  }
}

// A relative NODRIM_HOME is the folder of that name in the working folder, never the user's
// own profile: the anchor lands there, and a missing one is reported by its whole path.
TEST_F(CertStoreToolTest, RelativeHomeIsTakenFromTheWorkingFolder) {
  const testing_support::ScratchFolder profile("nodrim-profile-");
  const std::string cert = (TestPki() / "root-ca.cert.pem").string();
  const std::string thumb =
      Sha1Hex(CertContext::FromDer(ReadFileBytes(TestPki() / "root-ca.cert.der"))->sha1());
  // HOME and the XDG folders point at a profile of the test's, which must stay empty.
  const std::string command =
      "cd \"$1\" && HOME=\"$2\" XDG_DATA_HOME=\"$2/data\" XDG_CONFIG_HOME=\"$2/config\" "
      "NODRIM_HOME=relhome \"$T\" import ROOT \"$3\"";
  Result r = ToolInBash(command, {work_.string(), profile.path().string(), cert});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.err.find("NODRIM_HOME names " + (work_ / "relhome").string() + ", which is no folder"),
      std::string::npos)
      << r.err;
  fs::create_directory(work_ / "relhome");
  r = ToolInBash(command, {work_.string(), profile.path().string(), cert});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(work_ / "relhome/certstores/ROOT" / (thumb + ".cer")));
  EXPECT_TRUE(fs::is_empty(profile.path()));
}

// LongFolder: a folder under `base` whose path is `length` bytes long, made.
fs::path LongFolder(const fs::path& base, std::size_t length) {
  std::string path = base.string();
  while (path.size() + 201 < length) path += "/" + std::string(200, 'd');
  path += "/" + std::string(length - path.size() - 1, 'e');
  fs::create_directories(path);
  return path;
}

// Under a NODRIM_HOME of about 4,050 bytes a store file's whole path is longer than the system
// takes; what import and import-pfx write, list and delete still find, as they do in a short
// one, the personal certificate with its key.
TEST_F(CertStoreToolTest, LongHomeReadsBackWhatItsImportWrote) {
  const fs::path home = LongFolder(work_, 4050);
  ASSERT_EQ(home.string().size(), 4050u);
  const std::vector<std::pair<std::string, std::string>> env = {{"NODRIM_HOME", home.string()}};
  const std::string thumb =
      Sha1Hex(CertContext::FromDer(ReadFileBytes(TestPki() / "root-ca.cert.der"))->sha1());
  ASSERT_EQ(Tool({"import", "CA", (TestPki() / "root-ca.cert.pem").string()}, env).status, 0);
  ASSERT_EQ(Tool({"import", "CA", (TestPki() / "root-ca.crl.pem").string()}, env).status, 0);
  Result r = Tool({"list", "CA"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[CA] " + thumb + "\n  Subject: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[CA] CRL "), std::string::npos) << r.out;
  r = Tool({"delete", "CA", thumb}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  r = Tool({"list", "CA"}, env);
  EXPECT_EQ(r.out.find(thumb), std::string::npos) << r.out;

  ASSERT_EQ(Tool({"import-pfx", (work_ / "jan.p12").string(), "--passphrase-file",
                  (work_ / "pass").string()},
                 env)
                .status,
            0);
  const std::string mine =
      Sha1Hex(CertContext::FromDer(ReadFileBytes(TestPki() / "sign.cert.der"))->sha1());
  r = Tool({"list", "MY"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[MY] " + mine), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(software)\n"), std::string::npos) << "the key file opens: " << r.out;
  r = Tool({"delete", "MY", mine}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  const fs::path keys = home / "certstores/MY/keys";
  ASSERT_TRUE(fs::is_directory(keys));
  EXPECT_TRUE(fs::is_empty(keys)) << "the key went with its certificate";
}

// The key's state in the listing says what stands under the key file's name: a link (even to
// the key itself), a folder or a FIFO is no regular file, and only a missing name is "gone".
TEST_F(CertStoreToolTest, KeyStateNamesWhatStandsUnderTheKeyFilesName) {
  ASSERT_EQ(Tool({"import-pfx", (work_ / "jan.p12").string(), "--passphrase-file",
                  (work_ / "pass").string()})
                .status,
            0);
  const auto cert = CertStore::OpenSystem(kStoreMy)->Certificates().at(0);
  const fs::path key_file = SoftwareKeyFile(*cert->key_link());
  const fs::path aside = work_ / "key-aside";
  const std::string refused = "REFUSED: the key file " + key_file.string() + " is no regular file";
  const struct {
    const char* what;
    std::function<void()> make;
    std::string state;
  } rows[] = {
      {"a link to the key moved aside", [&] { fs::create_symlink(aside, key_file); }, refused},
      {"a dangling link", [&] { fs::create_symlink(work_ / "none", key_file); }, refused},
      {"a folder", [&] { fs::create_directory(key_file); }, refused},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(key_file.c_str(), 0600), 0); }, refused},
      {"nothing", [] {}, "MISSING: the key file " + key_file.string() + " is gone"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::rename(key_file, aside);
    row.make();
    const Result r = Tool({"list", "MY"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(row.state + "\n"), std::string::npos) << r.out;
    fs::remove(key_file);
    fs::rename(aside, key_file);
  }
}

// Files among the stores that are no certificate, key link or key file as their names say (a
// FIFO without a writer, a folder, damaged bytes) end every listing at once: each is listed as
// unreadable and the list fails; what can be read is listed beside them.
TEST_F(CertStoreToolTest, StoreFilesThatCannotBeReadAreListedAndEndAtOnce) {
  ASSERT_EQ(Tool({"import-pfx", (work_ / "jan.p12").string(), "--passphrase-file",
                  (work_ / "pass").string()})
                .status,
            0);
  ASSERT_EQ(Tool({"import", "AddressBook", (TestPki() / "encrypt.cert.pem").string()}).status, 0);
  const auto my = CertStore::OpenSystem(kStoreMy)->Certificates();
  ASSERT_EQ(my.size(), 1u);
  const std::string my_thumb = Sha1Hex(my[0]->sha1());
  const fs::path key_file = SoftwareKeyFile(*my[0]->key_link());
  const fs::path book = SystemStoreFolder(kStoreAddressBook);
  const fs::path ca = SystemStoreFolder(kStoreCa);
  fs::create_directories(ca);
  const std::string fifo_cer = std::string(40, 'a') + ".cer";
  const std::string dir_crl = std::string(40, 'b') + ".crl";
  const std::string damaged_cer = std::string(40, 'c') + ".cer";
  ASSERT_EQ(::mkfifo((ca / fifo_cer).c_str(), 0600), 0);
  fs::create_directory(ca / dir_crl);
  ASSERT_TRUE(WriteOwnerOnlyFile(ca / damaged_cer, "not DER"));
  // The personal certificate's key file and the address book's own link become FIFOs.
  fs::remove(key_file);
  ASSERT_EQ(::mkfifo(key_file.c_str(), 0600), 0);
  const std::string book_thumb =
      Sha1Hex(CertStore::OpenSystem(kStoreAddressBook)->Certificates().at(0)->sha1());
  ASSERT_EQ(::mkfifo((book / (book_thumb + ".link")).c_str(), 0600), 0);

  const Result r = Tool({"list"});
  EXPECT_EQ(r.status, 1) << r.err;  // -1 would be a listing that hung until killed
  const struct {
    const char* what;
    std::string line;
  } kLines[] = {
      {"a FIFO as a certificate", "[CA] " + fifo_cer + " cannot be read: not a regular file"},
      {"a folder as a CRL", "[CA] " + dir_crl + " cannot be read: a folder, not a file"},
      {"damaged bytes", "[CA] " + damaged_cer + " cannot be read: not a certificate in DER"},
      {"a FIFO as a key link",
       "[AddressBook] " + book_thumb + ".link cannot be read: not a regular file"},
      // The certificates themselves are listed.
      {"the address book's certificate", "[AddressBook] " + book_thumb + "\n  Subject: "},
      {"the personal certificate, its key refused",
       "[MY] " + my_thumb + "\n  Subject: "},
      {"the key that is a FIFO",
       "REFUSED: the key file " + key_file.string() + " is no regular file\n"},
  };
  for (const auto& row : kLines) {
    SCOPED_TRACE(row.what);
    EXPECT_NE(r.out.find(row.line), std::string::npos) << r.out;
  }
  // The module's side says each once on the error output.
  EXPECT_NE(r.err.find("nodrim: ignoring " + (ca / fifo_cer).string() + ": cannot be read"),
            std::string::npos)
      << r.err;
  // A change of the store first clears what killed writers left, reading every key link when
  // the store has a key folder.
  fs::create_directory(book / "keys");
  const Result again = Tool({"import", "AddressBook", (TestPki() / "encrypt.cert.pem").string()});
  EXPECT_EQ(again.status, 0) << again.err;
}

// A certificate's name cannot forge listing lines or drive the terminal: a line end and an
// escape in its subject are listed as escapes, on the subject's own line.
TEST_F(CertStoreToolTest, ListingEscapesControlCharactersOfNames) {
  // "\\\\" is one backslash to openssl.
  const std::string subject = "/CN=Evil\n[MY] 00ff\x1b[2J/O=Back\\\\slash";
  const ProcessResult made = RunProcess(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
       "-nodes", "-keyout", (work_ / "evil.key").string(), "-out", (work_ / "evil.pem").string(),
       "-days", "30", "-subj", subject});
  ASSERT_TRUE(made.ok()) << made.err;
  // openssl's own reading of the name holds the raw line end.
  const ProcessResult seen = RunProcess(
      {"openssl", "x509", "-in", (work_ / "evil.pem").string(), "-noout", "-subject",
       "-nameopt", "RFC2253,-esc_ctrl"});
  ASSERT_TRUE(seen.ok()) << seen.err;
  ASSERT_NE(seen.out.find("Evil\n[MY] 00ff"), std::string::npos) << seen.out;
  ASSERT_EQ(Tool({"import", "AddressBook", (work_ / "evil.pem").string()}).status, 0);
  const Result r = Tool({"list", "AddressBook"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  Subject: CN=\"Evil\\n[MY] 00ff\\x1b[2J\""), std::string::npos)
      << r.out;
  // The name's own backslash is doubled, so "\\n" in a name never reads as a line end.
  EXPECT_NE(r.out.find("O=Back\\\\slash"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\n[MY] 00ff"), std::string::npos) << r.out;
  // Every line still is one of the listing's own.
  std::size_t lines = 0;
  for (char c : r.out) lines += c == '\n';
  EXPECT_EQ(lines, 5u) << r.out;
}

}  // namespace
