// Signed files changed in place, with the loopback TSA, through the exported functions a caller
// uses: an archive time stamp added to a detached signature covers only the data its signers
// signed (other data: 39, the file as it was); time stamps in place refuse a file of more than
// one message (23, untouched); a merge into a file whose signer carries an archive time stamp
// keeps its certificates and CRLs or is refused (39, untouched). The signatures are made and the
// results checked by `openssl cms`, the archive stamps by the module's verification (CfgVerify
// 528).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "crypto/timestamp/testing/prepared_tsa.h"
#include "crypto/timestamp/testing/tsa_responder_process.h"
#include "crypto/timestamp/testing/tsa_user_option.h"
#include "platform/com/bstr.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/crypt/testing/trusted_test_pki.h"
#include "tests/crypto_module/openssl_sign.h"
#include "tests/crypto_module/module_exports_test_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace {

namespace fs = std::filesystem;
using platform::Bstr;

constexpr SHORT kDer = 1;        // CfgToFile vdFileDer
constexpr SHORT kMerge = 2;      // vdAddIntoPkcs7
constexpr LONG kStamped = 1;     // CfgTimeStamp: a signature time stamp
constexpr LONG kArchived = 33;   // ... and an archive time stamp
constexpr LONG kVerifyArchival = 528;  // CfgVerify: signature and archive time stamps
constexpr LONG kVerifyCertChain = 1;   // CfgVerifyTimeStamp
constexpr LONG kDecodeFailed = 23;
constexpr LONG kDataMismatch = 39;

std::u16string Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

fs::path Pki(const std::string& name) { return crypt_testing::TestPki() / name; }

std::string Bytes(const fs::path& file) {
  const std::vector<uint8_t> b = testing_support::ReadFileBytes(file);
  return std::string(b.begin(), b.end());
}

class ArchiveStampedFiles : public crypto_module_testing::ModuleExportsTest {
 protected:
  void BeforeModuleLoads() override {
    tsa_dir_ = state_->root() / "tsa-work";
    fs::create_directories(tsa_dir_);
    ASSERT_NO_FATAL_FAILURE(crypt_testing::TrustTestPki(crypt_testing::TestPkiCrls::kInCa));
    ASSERT_NO_FATAL_FAILURE(tsa_testing::PrepareTestTsa(tsa_dir_, tsa_testing::TestPkiTsaSigner()));
    tsa_.emplace(tsa_dir_, "none");
    ASSERT_NE(tsa_->port(), 0);
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModuleExportsTest::SetUp());
    Fn<LONG(LONG)>("SetCfgWarningDlgW")(0);
    tsa_testing::SetTsaUserOption(u"TsaServer",
                                  "http://127.0.0.1:" + std::to_string(tsa_->port()) + "/none");
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgTimeStampHashAlgorithmNumberW")(6), 0);
    ASSERT_EQ(Fn<LONG(LONG)>("SetCfgVerifyTimeStampW")(kVerifyCertChain), 0);
    ASSERT_TRUE(testing_support::WriteFileBytes(work_ / "data.txt", "Ahoj svete\n"));
    ASSERT_TRUE(testing_support::WriteFileBytes(work_ / "other.txt", "Jina data\n"));
  }
  // The TSA stops before the module goes, as the folder it records in goes with the state.
  void TearDown() override {
    tsa_.reset();
    ModuleExportsTest::TearDown();
  }

  // Sign: `openssl cms -sign` of the work file `data` by the test PKI's `signers` into the DER
  // work file `out`, with `extra` options.
  fs::path Sign(const std::vector<std::string>& signers, const std::string& data,
                const std::string& out, const std::vector<std::string>& extra = {}) {
    return crypto_module_testing::OpensslSign(signers, work_ / data, work_ / out, extra);
  }

  // OpensslVerifies: `openssl cms -verify` of the DER file (over the work file `data` when it is
  // detached), offered the certificates of `certs` too.
  ::testing::AssertionResult OpensslVerifies(const fs::path& file, const std::string& data,
                                             bool detached, const std::string& certs = "") {
    std::vector<std::string> argv = {"openssl", "cms", "-verify", "-binary", "-inform", "DER",
                                     "-in", file.string(), "-CAfile",
                                     Pki("ca-chain.pem").string(), "-purpose", "any", "-out",
                                     "/dev/null"};
    if (detached) argv.insert(argv.end(), {"-content", (work_ / data).string()});
    if (!certs.empty()) argv.insert(argv.end(), {"-certfile", Pki(certs).string()});
    const testing_support::ProcessResult run = testing_support::RunProcess(argv);
    if (run.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "openssl cms -verify: " << run.err;
  }

  // StampInPlace: TimeStampFileToFileW (or, given `data`, TimeStampFileToFileDetachedW) with the
  // file as input and output, CfgTimeStamp `options`, CfgToFile `to_file`; its number.
  LONG StampInPlace(const fs::path& file, LONG options, SHORT to_file,
                    const std::string& data = "") {
    EXPECT_EQ(Fn<LONG(LONG)>("SetCfgTimeStampW")(options), 0);
    EXPECT_EQ(Fn<LONG(SHORT)>("SetCfgToFileW")(to_file), 0);
    Bstr in(Wide(file.string())), out(Wide(file.string()));
    LONG n = 0;
    if (data.empty()) {
      n = Fn<LONG(BSTR, BSTR)>("TimeStampFileToFileW")(in.get(), out.get());
    } else {
      Bstr files(Wide((work_ / data).string()));
      n = Fn<LONG(BSTR, BSTR, BSTR)>("TimeStampFileToFileDetachedW")(in.get(), files.get(),
                                                                     out.get());
    }
    EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), n);
    EXPECT_EQ(Fn<LONG(LONG)>("SetCfgTimeStampW")(0), 0);
    return n;
  }

  // ModuleVerifies: VerifyFromFileW (or VerifyFileFromFileDetachedW over the work file `data`)
  // of the DER file with CfgVerify 528; its number, and in *first signer 0's.
  LONG ModuleVerifies(const fs::path& file, const std::string& data = "", LONG* first = nullptr) {
    EXPECT_EQ(Fn<LONG(SHORT)>("SetCfgToFileW")(kDer), 0);
    EXPECT_EQ(Fn<LONG(LONG)>("SetCfgVerifyW")(kVerifyArchival), 0);
    Bstr name(Wide(file.string()));
    LONG n = 0;
    if (data.empty()) {
      n = Fn<LONG(BSTR)>("VerifyFromFileW")(name.get());
    } else {
      Bstr files(Wide((work_ / data).string()));
      n = Fn<LONG(BSTR, BSTR)>("VerifyFileFromFileDetachedW")(name.get(), files.get());
    }
    if (first != nullptr) *first = Fn<LONG()>("GetLastErrorSignatureNumberW")();
    EXPECT_EQ(Fn<LONG(LONG)>("SetCfgVerifyW")(0), 0);
    return n;
  }

  fs::path tsa_dir_;
  std::optional<tsa_testing::TsaResponderProcess> tsa_;
};

// TimeStampFileToFileDetachedW with an archive stamp, in place, over detached signatures of
// every form the openssl tool makes: given other data than the signers signed, 39 and the file
// as it was; given their data, every signer stamped and verified.
TEST_F(ArchiveStampedFiles, AnArchiveStampOfADetachedSignatureTakesOnlyItsData) {
  struct Row {
    const char* why;
    std::vector<std::string> signers;
    std::vector<std::string> options;
  } rows[] = {
      {"signed attributes", {"sign"}, {}},
      // Without signed attributes the value itself is checked over the data.
      {"no signed attributes", {"sign"}, {"-noattr"}},
      {"no signed attributes, named by key identifier", {"sign"}, {"-noattr", "-keyid"}},
      {"two signers", {"sign", "revoked"}, {}},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const fs::path signature =
        Sign(row.signers, "data.txt", "sig" + std::to_string(n++) + ".der", row.options);
    const std::string before = Bytes(signature);
    EXPECT_EQ(StampInPlace(signature, kArchived, kDer | kMerge, "other.txt"), kDataMismatch);
    EXPECT_TRUE(Bytes(signature) == before) << "the file changed";
    // A signature time stamp alone covers the signature values, not the data: it is not refused.
    const fs::path copy = work_ / "copy.der";
    fs::copy_file(signature, copy, fs::copy_options::overwrite_existing);
    EXPECT_EQ(StampInPlace(copy, kStamped, kDer | kMerge, "other.txt"), 0);

    EXPECT_EQ(StampInPlace(signature, kArchived, kDer | kMerge, "data.txt"), 0);
    EXPECT_TRUE(OpensslVerifies(signature, "data.txt", true));
    EXPECT_EQ(ModuleVerifies(signature, "data.txt"), 0);
  }
}

// Time stamps in place (TimeStampFileToFileW, CfgTimeStamp 1, and the detached form with an
// archive stamp) over a file that holds a second message after the first: 23, untouched.
TEST_F(ArchiveStampedFiles, TimeStampsInPlaceRefuseAFileOfMoreThanOneMessage) {
  const fs::path attached = Sign({"sign"}, "data.txt", "attached.der", {"-nodetach"});
  const fs::path detached = Sign({"sign"}, "data.txt", "detached.der");
  const fs::path second = Sign({"revoked"}, "other.txt", "second.der");
  auto base64 = [](const fs::path& der) {
    return testing_support::RunProcess({"openssl", "base64", "-in", der.string()}).out;
  };
  struct Row {
    const char* why;
    bool detached;
    bool der;
    bool two;  // a second message follows the first
  } rows[] = {
      {"DER, attached, two messages", false, true, true},
      {"Base64, attached, two messages", false, false, true},
      {"DER, detached, two messages", true, true, true},
      {"Base64, detached, two messages", true, false, true},
      {"DER, attached, one message", false, true, false},
      {"Base64, detached, one message", true, false, false},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const fs::path first = row.detached ? detached : attached;
    const std::string contents =
        row.der ? Bytes(first) + (row.two ? Bytes(second) : "")
                : base64(first) + (row.two ? base64(second) : "");
    const fs::path file = work_ / ("file" + std::to_string(n++));
    ASSERT_TRUE(testing_support::WriteFileBytes(file, contents));
    const SHORT to_file = row.der ? (kDer | kMerge) : kMerge;
    const LONG result = row.detached ? StampInPlace(file, kArchived, to_file, "data.txt")
                                     : StampInPlace(file, kStamped, to_file);
    if (row.two) {
      EXPECT_EQ(result, kDecodeFailed);
      EXPECT_TRUE(Bytes(file) == contents) << "the file changed";
      continue;
    }
    EXPECT_EQ(result, 0);
    fs::path der = file;
    if (!row.der) {
      der = work_ / "decoded.der";
      ASSERT_TRUE(testing_support::RunProcess(
                      {"openssl", "base64", "-d", "-in", file.string(), "-out", der.string()})
                      .ok());
    }
    EXPECT_TRUE(OpensslVerifies(der, "data.txt", row.detached));
  }
}

// Merging into a file whose signer carries an archive time stamp (attach and detach, in merge
// mode): a signature that brings a certificate the file lacks would break the stamp, so it is
// 39 with the file as it was; one that adds no certificate merges, and the stamp still
// verifies. Without an archive stamp the certificates are merged as before.
TEST_F(ArchiveStampedFiles, AMergeKeepsTheCertificatesAnArchiveStampCovers) {
  struct Row {
    const char* why;
    bool attach;
    bool existing_attached;            // the existing file carries the data
    bool archived;                     // the existing file's signer has an archive stamp
    std::string signer;                // the merged signature's signer
    std::vector<std::string> options;  // ... and how openssl makes it
    LONG result;
    std::string certs;                 // certificates the result leaves out
  } rows[] = {
      {"attach, a new signer's certificate", true, true, true, "revoked", {}, kDataMismatch, ""},
      {"attach, a new signer without its certificate", true, true, true, "revoked", {"-nocerts"},
       0, "revoked.cert.pem"},
      {"attach, the same signer again: no new certificate", true, true, true, "sign",
       {"-md", "sha512"}, 0, ""},
      {"attach, no archive stamp: the certificate merged", true, true, false, "revoked", {}, 0,
       ""},
      {"detach, a new signer's certificate", false, false, true, "revoked", {}, kDataMismatch,
       ""},
      {"detach, a new signer without its certificate", false, false, true, "revoked",
       {"-nocerts"}, 0, "revoked.cert.pem"},
      // The stamp covers the encapContentInfo too, which would lose the data.
      {"detach into an attached file", false, true, true, "revoked", {"-nocerts"},
       kDataMismatch, ""},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const std::string id = std::to_string(n++);
    // The existing file: the signer "sign" over the data, stamped in place.
    const fs::path existing = Sign({"sign"}, "data.txt", "existing" + id + ".der",
                                   row.existing_attached ? std::vector<std::string>{"-nodetach"}
                                                         : std::vector<std::string>{});
    const std::string detached_data = row.existing_attached ? "" : "data.txt";
    ASSERT_EQ(StampInPlace(existing, row.archived ? kArchived : kStamped, kDer | kMerge,
                           detached_data),
              0);
    if (row.archived) {
      ASSERT_EQ(ModuleVerifies(existing, detached_data), 0);
    }
    const std::string before = Bytes(existing);

    // The signature merged: detached for attach, attached for detach.
    std::vector<std::string> options = row.options;
    if (!row.attach) options.push_back("-nodetach");
    const fs::path input = Sign({row.signer}, "data.txt", "input" + id + ".der", options);
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgToFileW")(kDer | kMerge), 0);
    Bstr in(Wide(input.string())), out(Wide(existing.string()));
    LONG result = 0;
    if (row.attach) {
      Bstr data(Wide((work_ / "data.txt").string()));
      result = Fn<LONG(BSTR, BSTR, BSTR)>("SignedFileDataFileAttachToFileW")(in.get(), data.get(),
                                                                             out.get());
    } else {
      result = Fn<LONG(BSTR, BSTR)>("SignedFileDataDetachToFileW")(in.get(), out.get());
    }
    EXPECT_EQ(result, row.result);
    if (row.result != 0) {
      EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), row.result);
      EXPECT_TRUE(Bytes(existing) == before) << "the file changed";
      EXPECT_EQ(ModuleVerifies(existing, detached_data), 0);
      continue;
    }
    EXPECT_TRUE(Bytes(existing) != before) << "nothing merged";
    EXPECT_TRUE(OpensslVerifies(existing, "data.txt", !row.existing_attached, row.certs));
    // The existing signer comes first and its stamps still verify; the new one has none.
    if (row.archived) {
      LONG first = -1;
      ModuleVerifies(existing, detached_data, &first);
      EXPECT_EQ(first, 0);
    }
  }
}

}  // namespace
