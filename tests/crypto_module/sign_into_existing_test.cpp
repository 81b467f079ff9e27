// Signing into a signature file that is there already (CfgToFile 2 and 3), through the exported
// functions and the plug-in entry a caller uses: a new signer is added only over the data the
// file holds or its signers signed, a text of more than one message is refused as it is, and
// what `openssl cms -verify` accepted before it still accepts afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/crypt/testing/test_signer.h"
#include "tests/crypto_module/openssl_sign.h"
#include "tests/crypto_module/module_exports_test_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr SHORT kTextMerge = 2;  // vdAddIntoPkcs7: the file is Base64 or PEM text
constexpr SHORT kDerMerge = 3;   // vdFileDer | vdAddIntoPkcs7
constexpr LONG kDecodeFailed = 23;
constexpr LONG kOtherData = 37;

std::u16string Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }
fs::path Pki(const std::string& name) { return crypt_testing::TestPki() / name; }
// SignsFiles: whether the signing export takes a list of files rather than a text.
bool SignsFiles(const std::string& fn) { return fn.rfind("SignFile", 0) == 0; }

// ToDer: the DER of a Base64 or PEM file, by the openssl tool, as `der`.
fs::path ToDer(const fs::path& text, const fs::path& der) {
  const std::string body = testing_support::ReadFileText(text);
  std::string base64;
  bool in_armour_line = false;
  for (char c : body) {  // armour lines out, the rest as openssl base64 reads it
    if (c == '-') in_armour_line = true;
    if (!in_armour_line) base64 += c;
    if (c == '\n') in_armour_line = false;
  }
  EXPECT_TRUE(testing_support::WriteFileBytes(der.string() + ".b64", base64));
  const testing_support::ProcessResult run = testing_support::RunProcess(
      {"openssl", "base64", "-d", "-in", der.string() + ".b64", "-out", der.string()});
  EXPECT_TRUE(run.ok()) << run.err;
  return der;
}

class SignIntoExisting : public crypto_module_testing::ModuleExportsTest {
 protected:
  void BeforeModuleLoads() override {
    crypt_testing::AddTestSignerToMy("sign");
    crypt_testing::AddTestSignerToMy("revoked");
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModuleExportsTest::SetUp());
    Fn<LONG(LONG)>("SetCfgWarningDlgW")(0);
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgCodePageNumberW")(1), 0);
    UseSigner("sign");
    Write("v1.txt", "Smlouva, zneni 1\n");
    Write("v2.txt", "Smlouva, zneni 2\n");
  }

  void UseSigner(const std::string& name) {
    const std::string pem = testing_support::ReadFileText(Pki(name + ".cert.pem"));
    platform::Bstr text(Wide(pem));
    ASSERT_EQ(Fn<LONG(BSTR)>("SetDefaultCertSenderSignaturePemW")(text.get()), 0);
  }
  fs::path Write(const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(testing_support::WriteFileBytes(work_ / name, bytes));
    return work_ / name;
  }
  // Call: the signing export `fn` (text or file list in, output file, add-certificates 1) with
  // CfgToFile `to_file`; its number, which the last error repeats.
  LONG Call(const char* fn, const std::string& input, const fs::path& out, SHORT to_file) {
    EXPECT_EQ(Fn<LONG(SHORT)>("SetCfgToFileW")(to_file), 0);
    platform::Bstr in(Wide(input)), file(Wide(out.string()));
    const LONG result = Fn<LONG(BSTR, BSTR, LONG)>(fn)(in.get(), file.get(), 1);
    EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), result) << fn;
    return result;
  }
  // OpensslSign: `openssl cms -sign` of the work file `data` by each of `signers` into `out`,
  // with `extra` options (-nodetach, -noattr, -keyid, -nocerts, -stream, -outform PEM ...).
  fs::path OpensslSign(const std::vector<std::string>& signers, const std::string& data,
                       const std::string& out, const std::vector<std::string>& extra) {
    std::vector<std::string> options = {"-md", "sha256"};
    options.insert(options.end(), extra.begin(), extra.end());
    return crypto_module_testing::OpensslSign(signers, work_ / data, work_ / out, options);
  }
  // Signers: how many signers `openssl cms -verify` accepts in the DER file `message` (over the
  // work file `data` when it is detached); 0 when it does not verify. The test PKI's signer
  // certificates are offered, for files that carry none.
  int Signers(const fs::path& message, const std::string& data = {}) {
    const fs::path signers = work_ / "signers.pem", offered = work_ / "offered.pem";
    fs::remove(signers);
    testing_support::WriteFileBytes(
        offered, testing_support::ReadFileText(Pki("sign.cert.pem")) +
                     testing_support::ReadFileText(Pki("revoked.cert.pem")) +
                     testing_support::ReadFileText(Pki("tls.cert.pem")));
    std::vector<std::string> argv = {
        "openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", message.string(),
        "-CAfile", Pki("ca-chain.pem").string(), "-purpose", "any", "-certfile",
        offered.string(), "-signer", signers.string(), "-out", "/dev/null"};
    if (!data.empty()) argv.insert(argv.end(), {"-content", (work_ / data).string()});
    if (!testing_support::RunProcess(argv).ok()) return 0;
    const std::string pem = testing_support::ReadFileText(signers);
    int count = 0;
    for (std::size_t at = pem.find("BEGIN CERTIFICATE"); at != std::string::npos;
         at = pem.find("BEGIN CERTIFICATE", at + 1))
      ++count;
    return count;
  }
};

// Into a signature that carries its content, or one whose signers signed other data, whatever
// vdDetached says: 37 and the file as it was; over the data they signed, one signer more.
TEST_F(SignIntoExisting, ANewSignerMustBeOverWhatTheFileHoldsOrItsSignersSigned) {
  const std::string v1 = testing_support::ReadFileText(work_ / "v1.txt");
  struct Row {
    const char* why;
    const char* make;  // "module" (made by the module from v1.txt) or "openssl"
    std::vector<std::string> openssl;  // openssl's options, or for the module the export
    const char* fn;                    // the export signing into it
    std::string input;                 // its text or file
    SHORT to_file;
    LONG result;
    const char* verify_data;  // what the result is verified over ("" for attached)
    int signers_before;
  } rows[] = {
      {"attached by the module, a detached signature of other data into it", "module",
       {"SignToFileW"}, "SignToFileDetachedW", "something else", kDerMerge, kOtherData, "", 1},
      {"attached by the module, a detached signature of its own content into it", "module",
       {"SignToFileW"}, "SignToFileDetachedW", v1, kDerMerge, 0, "", 1},
      {"attached by the module, an attached signature of other data into it", "module",
       {"SignToFileW"}, "SignToFileW", "something else", kDerMerge, kOtherData, "", 1},
      // The road the plug-in entry takes when a signed file has changed.
      {"detached by the module over v1, the file signed again after it changed", "module",
       {"SignFileToFileDetachedW"}, "SignFileToFileDetachedW", "v2.txt", kDerMerge, kOtherData,
       "v1.txt", 1},
      {"detached by the module over v1, v1 signed again", "module", {"SignFileToFileDetachedW"},
       "SignFileToFileDetachedW", "v1.txt", kDerMerge, 0, "v1.txt", 1},
      {"detached by the module over v1, a text of other data", "module",
       {"SignFileToFileDetachedW"}, "SignToFileDetachedW", "v2", kDerMerge, kOtherData, "v1.txt",
       1},
      {"attached file by the module, another file into it", "module", {"SignFileToFileW"},
       "SignFileToFileW", "v2.txt", kDerMerge, kOtherData, "", 1},
      {"attached file by the module, the same file into it", "module", {"SignFileToFileW"},
       "SignFileToFileW", "v1.txt", kDerMerge, 0, "", 1},
      {"detached by openssl over v1, v2 into it", "openssl", {}, "SignFileToFileDetachedW",
       "v2.txt", kDerMerge, kOtherData, "v1.txt", 1},
      {"detached by openssl over v1, v1 into it", "openssl", {}, "SignFileToFileDetachedW",
       "v1.txt", kDerMerge, 0, "v1.txt", 1},
      // Without signed attributes only the signer's value shows what it signed.
      {"detached by openssl without attributes, v2 into it", "openssl", {"-noattr"},
       "SignFileToFileDetachedW", "v2.txt", kDerMerge, kOtherData, "v1.txt", 1},
      {"detached by openssl without attributes, v1 into it", "openssl", {"-noattr"},
       "SignFileToFileDetachedW", "v1.txt", kDerMerge, 0, "v1.txt", 1},
      {"detached by openssl, signer by key identifier, v2 into it", "openssl",
       {"-noattr", "-keyid"}, "SignFileToFileDetachedW", "v2.txt", kDerMerge, kOtherData,
       "v1.txt", 1},
      {"detached by openssl, signer by key identifier, v1 into it", "openssl",
       {"-noattr", "-keyid"}, "SignFileToFileDetachedW", "v1.txt", kDerMerge, 0, "v1.txt", 1},
      // A signer without attributes whose certificate is in no store of the module shows
      // nothing: refused; one whose certificate the stores hold is checked by its value.
      {"detached by openssl without attributes or certificates, v1 into it", "openssl",
       {"-noattr", "-nocerts", "tls"}, "SignFileToFileDetachedW", "v1.txt", kDerMerge,
       kOtherData, "v1.txt", 1},
      {"the same, its certificate in the module's store", "openssl", {"-noattr", "-nocerts"},
       "SignFileToFileDetachedW", "v1.txt", kDerMerge, 0, "v1.txt", 1},
      {"detached by openssl in BER (-stream), v2 into it", "openssl", {"-stream"},
       "SignFileToFileDetachedW", "v2.txt", kDerMerge, kOtherData, "v1.txt", 1},
      {"detached by openssl in BER (-stream), v1 into it", "openssl", {"-stream"},
       "SignFileToFileDetachedW", "v1.txt", kDerMerge, 0, "v1.txt", 1},
      {"detached by openssl with two signers, v2 into it", "openssl", {"two"},
       "SignFileToFileDetachedW", "v2.txt", kDerMerge, kOtherData, "v1.txt", 2},
      {"detached by openssl with two signers, v1 into it", "openssl", {"two"},
       "SignFileToFileDetachedW", "v1.txt", kDerMerge, 0, "v1.txt", 2},
      {"attached by openssl, a detached signature of other data into it", "openssl",
       {"-nodetach"}, "SignToFileDetachedW", "v2", kDerMerge, kOtherData, "", 1},
      {"PEM by openssl over v1, v2 into it as text", "openssl", {"-outform", "PEM"},
       "SignFileToFileDetachedW", "v2.txt", kTextMerge, kOtherData, "v1.txt", 1},
      {"PEM by openssl over v1, v1 into it as text", "openssl", {"-outform", "PEM"},
       "SignFileToFileDetachedW", "v1.txt", kTextMerge, 0, "v1.txt", 1},
      {"PEM in BER (-stream) by openssl over v1, v1 into it as text", "openssl",
       {"-stream", "-outform", "PEM"}, "SignFileToFileDetachedW", "v1.txt", kTextMerge, 0,
       "v1.txt", 1},
      {"Base64 by the module over v1, v2 into it", "module", {"SignFileToFileDetachedW", "text"},
       "SignFileToFileDetachedW", "v2.txt", kTextMerge, kOtherData, "v1.txt", 1},
      {"Base64 by the module, attached, a detached signature of other data", "module",
       {"SignToFileW", "text"}, "SignToFileDetachedW", "v2", kTextMerge, kOtherData, "", 1},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const std::string name = "existing" + std::to_string(n++);
    const bool text = row.to_file == kTextMerge;
    fs::path existing;
    UseSigner("sign");
    if (std::string(row.make) == "module") {
      existing = work_ / name;
      const std::string fn = row.openssl[0];
      ASSERT_EQ(Call(fn.c_str(), SignsFiles(fn) ? (work_ / "v1.txt").string() : v1, existing,
                     text ? 4 : 5),  // vdOverwrite, as DER or text
                0);
    } else {
      std::vector<std::string> options = row.openssl;
      std::vector<std::string> signers = {"sign"};
      if (!options.empty() && options[0] == "two") {
        signers.push_back("revoked");
        options.clear();
      }
      if (!options.empty() && options.back() == "tls") {  // a signer the module's stores lack
        signers = {"tls"};
        options.pop_back();
      }
      existing = OpensslSign(signers, "v1.txt", name, options);
    }
    const Bytes before = testing_support::ReadFileBytes(existing);
    const auto der_of = [&](const std::string& suffix) {
      return text ? ToDer(existing, work_ / (name + suffix + ".der")) : existing;
    };
    ASSERT_EQ(Signers(der_of("-before"), row.verify_data), row.signers_before);

    UseSigner("revoked");
    const std::string input = SignsFiles(row.fn) ? (work_ / row.input).string() : row.input;
    EXPECT_EQ(Call(row.fn, input, existing, row.to_file), row.result);
    if (row.result != 0) {
      EXPECT_TRUE(testing_support::ReadFileBytes(existing) == before) << "the file changed";
      EXPECT_EQ(Signers(der_of("-after"), row.verify_data), row.signers_before);
    } else {
      EXPECT_EQ(Signers(der_of("-after"), row.verify_data), row.signers_before + 1);
    }
  }
}

// A Base64 or PEM file of more than one message (as appending writes them): signing into it is
// 23 and the file as it was, whichever way the first message's text ends (with or without
// padding, bare or in armour); its first message alone takes the signer. A DER file keeps the
// bytes after its message.
TEST_F(SignIntoExisting, ATextOfSeveralMessagesIsRefusedAsItIsADerFileKeepsWhatFollows) {
  std::set<std::size_t> residues;  // of the first message's length: padded and unpadded texts
  for (const std::string data : {"x", "xy", "xyz"}) {
    SCOPED_TRACE("content " + data);
    Write(data + ".txt", data);
    const fs::path der = OpensslSign({"sign"}, data + ".txt", data + ".der", {"-nodetach"});
    const fs::path second = OpensslSign({"revoked"}, data + ".txt", data + "-2.der", {"-nodetach"});
    residues.insert(testing_support::ReadFileBytes(der).size() % 3);
    const auto base64 = [](const fs::path& file) {
      return testing_support::RunProcess({"openssl", "base64", "-in", file.string()}).out;
    };
    const auto pem = [&](const fs::path& file) {
      return "-----BEGIN PKCS7-----\r\n" + base64(file) + "-----END PKCS7-----\r\n";
    };
    struct Row {
      const char* why;
      std::string text;
      LONG result;
    } rows[] = {
        {"two Base64 messages", base64(der) + base64(second), kDecodeFailed},
        {"two messages in armour", pem(der) + pem(second), kDecodeFailed},
        {"a message in armour, then a bare one", pem(der) + base64(second), kDecodeFailed},
        {"one Base64 message", base64(der), 0},
        {"one message in armour", pem(der), 0},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.why);
      const fs::path file = Write(data + ".b64", row.text);
      EXPECT_EQ(Call("SignToFileW", data, file, kTextMerge), row.result);
      if (row.result != 0) {
        EXPECT_EQ(testing_support::ReadFileText(file), row.text) << "the file changed";
      } else {
        EXPECT_EQ(Signers(ToDer(file, work_ / (data + ".signed.der"))), 2);
      }
    }

    // DER: the second message stays after the first, which gets the signer.
    const Bytes first = testing_support::ReadFileBytes(der);
    const Bytes tail = testing_support::ReadFileBytes(second);
    Bytes both = first;
    both.insert(both.end(), tail.begin(), tail.end());
    const fs::path file = work_ / (data + ".both.der");
    ASSERT_TRUE(testing_support::WriteFileBytes(file, both));
    EXPECT_EQ(Call("SignToFileW", data, file, kDerMerge), 0);
    const Bytes after = testing_support::ReadFileBytes(file);
    ASSERT_GT(after.size(), tail.size());
    EXPECT_TRUE(Bytes(after.end() - static_cast<std::ptrdiff_t>(tail.size()), after.end()) == tail);
    const fs::path head = work_ / (data + ".head.der");
    ASSERT_TRUE(testing_support::WriteFileBytes(
        head, Bytes(after.begin(), after.end() - static_cast<std::ptrdiff_t>(tail.size()))));
    EXPECT_EQ(Signers(head), 2);
  }
  EXPECT_TRUE(residues.count(0) && residues.size() > 1) << "both text endings taken";
}

// Appending Base64 results (CfgToFile 0) and then signing into the file: refused as it is.
TEST_F(SignIntoExisting, AFileOfAppendedResultsIsRefusedAsItIs) {
  const fs::path file = work_ / "appended.b64";
  ASSERT_EQ(Call("SignToFileW", "abc", file, 0), 0);
  ASSERT_EQ(Call("SignToFileW", "abc", file, 0), 0);
  const std::string before = testing_support::ReadFileText(file);
  EXPECT_EQ(Call("SignToFileW", "abc", file, kTextMerge), kDecodeFailed);
  EXPECT_EQ(testing_support::ReadFileText(file), before);
}

// Several files, each into its own existing signature (separate-file processing): each output
// gets the signer of its own file; an output whose signers signed another file than its input
// stops the call with 37 there, the outputs before it written, it and those after as they were.
TEST_F(SignIntoExisting, SeveralFilesEachIntoItsOwnSignature) {
  ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgFileSeparatorW")(1), 0);  // vdSeparateFileProcessing
  const std::string files = (work_ / "v1.txt").string() + "|" + (work_ / "v2.txt").string();
  const fs::path s1 = work_ / "v1.sig", s2 = work_ / "v2.sig";
  ASSERT_EQ(Call("SignFileToFileDetachedW", files, s1.string() + "|" + s2.string(), 5), 0);
  ASSERT_EQ(Signers(s1, "v1.txt"), 1);
  ASSERT_EQ(Signers(s2, "v2.txt"), 1);

  UseSigner("revoked");
  const Bytes s1_before = testing_support::ReadFileBytes(s1);
  const Bytes s2_before = testing_support::ReadFileBytes(s2);
  // v1 into v2's signature: refused at once, nothing written.
  EXPECT_EQ(Call("SignFileToFileDetachedW", files, s2.string() + "|" + s1.string(), kDerMerge),
            kOtherData);
  EXPECT_TRUE(testing_support::ReadFileBytes(s1) == s1_before);
  EXPECT_TRUE(testing_support::ReadFileBytes(s2) == s2_before);
  // v1 into its own, then v2 into a signature of v1: the first written, the second refused.
  const fs::path of_v1 = work_ / "of-v1.sig";
  fs::copy_file(s1, of_v1);
  EXPECT_EQ(Call("SignFileToFileDetachedW", files, s1.string() + "|" + of_v1.string(), kDerMerge),
            kOtherData);
  EXPECT_EQ(Signers(s1, "v1.txt"), 2);
  EXPECT_TRUE(testing_support::ReadFileBytes(of_v1) == s1_before);
  // Each into its own: both get the signer.
  EXPECT_EQ(Call("SignFileToFileDetachedW", files, of_v1.string() + "|" + s2.string(), kDerMerge),
            0);
  EXPECT_EQ(Signers(of_v1, "v1.txt"), 2);
  EXPECT_EQ(Signers(s2, "v2.txt"), 2);
}

// The plug-in entry re-signing a file that changed after it was signed: refused (0, the entry's
// failure), the signature as it was; the unchanged file gets its second signature.
TEST_F(SignIntoExisting, ThePluginEntryDoesNotAddASignatureOfAChangedFile) {
  using Files2 = LONG(const char*, const char*);
  const fs::path data = work_ / "v1.txt";
  const std::string signature = data.string() + ".esg";
  ASSERT_EQ(Fn<Files2>("elo_sign")(data.c_str(), signature.c_str()), 1);
  ASSERT_EQ(Signers(signature, "v1.txt"), 1);
  const Bytes before = testing_support::ReadFileBytes(signature);
  Write("v1.txt", "Smlouva, zneni 1, zmenena\n");
  EXPECT_EQ(Fn<Files2>("elo_sign")(data.c_str(), signature.c_str()), 0);
  EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), kOtherData);
  EXPECT_TRUE(testing_support::ReadFileBytes(signature) == before) << "the signature changed";
  Write("v1.txt", "Smlouva, zneni 1\n");
  EXPECT_EQ(Fn<Files2>("elo_sign")(data.c_str(), signature.c_str()), 1);
  EXPECT_EQ(Signers(signature, "v1.txt"), 2);
}

}  // namespace
