// Calls that change an existing output file, as callers meet them through the exported
// functions: several processes adding signatures into one file at once lose none, a link at the
// output name is no old file to add into, and a FIFO that no one reads refuses the call at once
// without holding another thread's call. openssl checks every file that results.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "crypto/timestamp/testing/prepared_tsa.h"
#include "crypto/timestamp/testing/tsa_responder_process.h"
#include "crypto/timestamp/testing/tsa_user_option.h"
#include "platform/com/bstr.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/crypt/testing/trusted_test_pki.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/file_update.h"
#include "platform/crypt/testing/test_signer.h"
#include "tests/crypto_module/openssl_sign.h"
#include "tests/crypto_module/module_exports_test_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/fifo_reader.h"
#include "tests/support/forked_child.h"
#include "tests/support/read_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr SHORT kDerAndAddInto = 3;  // vdFileDer | vdAddIntoPkcs7
constexpr SHORT kDerOverwrite = 5;   // vdFileDer | vdOverwrite
constexpr LONG kFileCreateFailed = 20;

std::u16string Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

class ExistingFileUpdates : public crypto_module_testing::ModuleExportsTest {
 protected:
  void BeforeModuleLoads() override { crypt_testing::AddTestSignerToMy(); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModuleExportsTest::SetUp());
    ASSERT_EQ(Fn<LONG(LONG)>("SetCfgWarningDlgW")(0), 0);
    const std::string pem =
        testing_support::ReadFileText(crypt_testing::TestPki() / "sign.cert.pem");
    platform::Bstr text(Wide(pem));
    ASSERT_EQ(Fn<LONG(BSTR)>("SetDefaultCertSenderSignaturePemW")(text.get()), 0);
    data_ = work_ / "data.txt";
    ASSERT_TRUE(testing_support::WriteFileBytes(data_, kData));
  }

  // OpensslSign: `openssl cms -sign` of the data file by the test PKI's `signer` into the DER
  // file `out`, with `extra` options (-nodetach, -md, -noattr).
  fs::path OpensslSign(const std::string& signer, const fs::path& out,
                       const std::vector<std::string>& extra) {
    return crypto_module_testing::OpensslSign({signer}, data_, out, extra);
  }

  // Verifies: whether `openssl cms -verify` accepts the DER message (over the data file when
  // `detached`), trusting the test PKI.
  bool Verifies(const fs::path& message, bool detached) {
    std::vector<std::string> argv = {
        "openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", message.string(),
        "-CAfile", (crypt_testing::TestPki() / "ca-chain.pem").string(), "-purpose", "any",
        "-out", "/dev/null"};
    if (detached) argv.insert(argv.end(), {"-content", data_.string()});
    const testing_support::ProcessResult verify = testing_support::RunProcess(argv);
    EXPECT_TRUE(verify.ok()) << verify.err;
    return verify.ok();
  }

  // SignerCount: the SignerInfos of the DER message as openssl prints them.
  static int SignerCount(const fs::path& message) {
    const testing_support::ProcessResult print = testing_support::RunProcess(
        {"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", message.string()});
    EXPECT_TRUE(print.ok()) << print.err;
    int count = 0;
    for (std::size_t at = print.out.find("signatureAlgorithm:"); at != std::string::npos;
         at = print.out.find("signatureAlgorithm:", at + 1)) {
      ++count;
    }
    return count;
  }

  // Base64: the DER file's Base64 text in one line, as a caller hands a signed message over.
  static std::string Base64(const fs::path& der) {
    const testing_support::ProcessResult text =
        testing_support::RunProcess({"openssl", "base64", "-A", "-in", der.string()});
    EXPECT_TRUE(text.ok()) << text.err;
    return testing_support::TrimmedNewlines(text.out);
  }

  // SignToFile: SignToFileW of the data's text into `path` with CfgToFile `to_file`.
  LONG SignToFile(const fs::path& path, SHORT to_file) {
    if (LONG e = Fn<LONG(SHORT)>("SetCfgToFileW")(to_file)) return e;
    platform::Bstr text(Wide(kData));
    platform::Bstr file(Wide(path.string()));
    return Fn<LONG(BSTR, BSTR, LONG)>("SignToFileW")(text.get(), file.get(), 1);
  }

  // DetachIntoFile: SignedMessageDataDetachToFileW of the attached message `input` (Base64)
  // into `path`, merged with what it holds (CfgToFile 3).
  LONG DetachIntoFile(const std::string& input, const fs::path& path) {
    if (LONG e = Fn<LONG(SHORT)>("SetCfgToFileW")(kDerAndAddInto)) return e;
    platform::Bstr text(Wide(input));
    platform::Bstr file(Wide(path.string()));
    return Fn<LONG(BSTR, BSTR)>("SignedMessageDataDetachToFileW")(text.get(), file.get());
  }

  static constexpr char kData[] = "abc";
  fs::path data_;
};

// Three processes add five signatures each into one existing signature at the same time, on
// two roads: signing into an attached signature, and merging detached signatures (each input
// signed differently, so no two are the same signer). Every call gives 0, every signer is in
// the file, and openssl verifies it.
TEST_F(ExistingFileUpdates, SignersAddedFromSeveralProcessesAllEndInTheFile) {
  constexpr int kProcesses = 3;
  constexpr int kCalls = 5;
  // The merge road's inputs: attached messages of the data, each another signer than the
  // others and than the existing file's (openssl's defaults: "sign", SHA-256, attributes).
  std::vector<std::string> inputs;
  int n = 0;
  for (const std::string signer : {"revoked", "sign"}) {
    for (const std::string md : {"sha1", "sha224", "sha256", "sha384", "sha512"}) {
      for (const bool attributes : {true, false}) {
        if (signer == "sign" && md == "sha256" && attributes) continue;
        std::vector<std::string> options = {"-nodetach", "-md", md};
        if (!attributes) options.push_back("-noattr");
        inputs.push_back(
            Base64(OpensslSign(signer, work_ / ("input" + std::to_string(n++) + ".der"), options)));
      }
    }
  }
  ASSERT_GE(inputs.size(), static_cast<std::size_t>(kProcesses * kCalls));
  struct Road {
    const char* why;
    bool detached;
    std::vector<std::string> existing_options;  // how openssl made the existing file
    std::function<LONG(const fs::path&, int)> call;  // the i-th call of a process
  } roads[] = {
      {"signing into an attached signature", false, {"-nodetach"},
       [&](const fs::path& file, int) { return SignToFile(file, kDerAndAddInto); }},
      {"merging detached signatures", true, {},
       [&](const fs::path& file, int i) { return DetachIntoFile(inputs[i], file); }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.why);
    const fs::path file =
        OpensslSign("sign", work_ / (road.detached ? "shared.p7s" : "shared.p7m"),
                    road.existing_options);
    std::vector<testing_support::ForkedChild> children;
    for (int p = 0; p < kProcesses; ++p) {
      // Copies of this process with the module loaded, so that their calls overlap.
      children.emplace_back([&, p] {
        for (int i = 0; i < kCalls; ++i) {
          if (road.call(file, p * kCalls + i) != 0) return 1;
        }
        return 0;
      });
      ASSERT_TRUE(children.back().started());
    }
    for (testing_support::ForkedChild& child : children) {
      EXPECT_TRUE(testing_support::ExitedWith(child.Wait(), 0)) << "a call failed";
    }
    EXPECT_EQ(SignerCount(file), 1 + kProcesses * kCalls);
    EXPECT_TRUE(Verifies(file, road.detached));
  }
}

// A link at the output name is no old file: the signature or merge goes into a new file that
// replaces the link, and the link's target, a signature of the same data, stays as it was.
TEST_F(ExistingFileUpdates, ALinkAtTheOutputIsNoOldFileToAddInto) {
  const std::string input = Base64(OpensslSign("revoked", work_ / "input.der", {"-nodetach"}));
  struct Road {
    const char* why;
    bool detached;
    std::vector<std::string> target_options;
    std::function<LONG(const fs::path&)> call;
  } roads[] = {
      {"signing into an attached signature", false, {"-nodetach"},
       [&](const fs::path& link) { return SignToFile(link, kDerAndAddInto); }},
      {"merging a detached signature", true, {},
       [&](const fs::path& link) { return DetachIntoFile(input, link); }},
  };
  int n = 0;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.why);
    const std::string name = std::to_string(n++);
    const fs::path target = OpensslSign("sign", work_ / ("target" + name), road.target_options);
    const std::vector<uint8_t> before = testing_support::ReadFileBytes(target);
    const fs::path link = work_ / ("link" + name);
    fs::create_symlink(target, link);
    ASSERT_EQ(road.call(link), 0);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(SignerCount(link), 1);  // the new signer alone
    EXPECT_TRUE(Verifies(link, road.detached));
    EXPECT_TRUE(testing_support::ReadFileBytes(target) == before) << "the target changed";
  }
}

// A FIFO at the output name that no one reads gives 20 at once, in every mode of CfgToFile,
// and another thread's GetHashFileW meanwhile is not held; one with a reader still gets a
// signature openssl verifies, and stays a FIFO.
TEST_F(ExistingFileUpdates, AFifoNoOneReadsGives20AtOnceAndHoldsNoOtherCall) {
  const fs::path fifo = work_ / "pipe.p7m";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const SHORT to_file : {kDerAndAddInto, kDerOverwrite}) {
    SCOPED_TRACE(to_file);
    std::atomic<bool> signed_done{false};
    LONG sign_result = -1;
    Clock::duration sign_took{};
    std::thread signer([&] {
      const auto started = Clock::now();
      sign_result = SignToFile(fifo, to_file);
      sign_took = Clock::now() - started;
      signed_done = true;
    });
    // Should the call wait for a reader after all, one comes after a while, so that the test
    // fails instead of hanging.
    std::thread rescue([&] {
      for (int i = 0; i < 300 && !signed_done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (signed_done) return;
      const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      while (!signed_done) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (fd >= 0) ::close(fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    platform::Bstr files(Wide(data_.string()));
    platform::Bstr hash;
    const auto started = Clock::now();
    EXPECT_EQ(Fn<LONG(BSTR, LONG, BSTR*)>("GetHashFileW")(files.get(), 6, hash.out()), 0);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    signer.join();
    rescue.join();
    EXPECT_EQ(sign_result, kFileCreateFailed);
    EXPECT_LT(sign_took, std::chrono::seconds(10));

    testing_support::FifoReader reader(fifo);
    ASSERT_TRUE(reader.started());
    ASSERT_EQ(SignToFile(fifo, to_file), 0);
    const std::optional<std::string> received = reader.Finish();
    ASSERT_TRUE(received.has_value());
    const fs::path copy = work_ / "received.p7m";
    ASSERT_TRUE(testing_support::WriteFileBytes(copy, *received));
    EXPECT_TRUE(Verifies(copy, false));
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

// InPlaceTimeStamp: the module with the loopback test TSA as the user's time-stamp server.
class InPlaceTimeStamp : public ExistingFileUpdates {
 protected:
  void BeforeModuleLoads() override {
    ExistingFileUpdates::BeforeModuleLoads();
    ASSERT_NO_FATAL_FAILURE(crypt_testing::TrustTestPki());
    tsa_dir_ = state_->root() / "tsa-home";
    fs::create_directories(tsa_dir_);
    ASSERT_NO_FATAL_FAILURE(tsa_testing::PrepareTestTsa(tsa_dir_, tsa_testing::TestPkiTsaSigner()));
    tsa_.emplace(tsa_dir_, "none");
    ASSERT_NE(tsa_->port(), 0);
    tsa_testing::SetTsaUserOption(u"TsaServer",
                                  "http://127.0.0.1:" + std::to_string(tsa_->port()) + "/none");
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ExistingFileUpdates::SetUp());
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgTimeStampHashAlgorithmNumberW")(6), 0);
  }
  // The TSA stops before the module goes, as the folder it records in goes with the state.
  void TearDown() override {
    tsa_.reset();
    ExistingFileUpdates::TearDown();
  }

  // TimeStampCount: the time-stamp token attributes of the DER message, as openssl prints them.
  static int TimeStampCount(const fs::path& message) {
    const testing_support::ProcessResult print = testing_support::RunProcess(
        {"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", message.string()});
    int count = 0;
    for (std::size_t at = print.out.find("id-smime-aa-timeStampToken"); at != std::string::npos;
         at = print.out.find("id-smime-aa-timeStampToken", at + 1)) {
      ++count;
    }
    return count;
  }

  fs::path tsa_dir_;
  std::optional<tsa_testing::TsaResponderProcess> tsa_;
};

// A signed file stamped into itself reads it only once it holds the file: another process that
// holds it and meanwhile replaces it with a message of two signers is waited for, and the
// stamps go onto what that process left, not onto what was there before (which would drop its
// second signer).
TEST_F(InPlaceTimeStamp, AFileStampedIntoItselfIsReadOnlyOnceItIsHeld) {
  const fs::path file = OpensslSign("sign", work_ / "signed.p7m", {"-nodetach"});
  const fs::path pki = crypt_testing::TestPki();
  const fs::path two = OpensslSign(
      "sign", work_ / "two.p7m",
      {"-nodetach", "-signer", (pki / "revoked.cert.pem").string(), "-inkey",
       (pki / "revoked.key.pem").string()});
  ASSERT_EQ(SignerCount(two), 2);
  const std::vector<uint8_t> replacement = testing_support::ReadFileBytes(two);
  const fs::path holding = work_ / "holding";
  // Forked before anyone holds a lock: a copy forked later would inherit it.
  testing_support::ForkedChild holder([&] {
    platform::FileUpdate update;
    if (!update.Begin(file) || !testing_support::WriteFileBytes(holding, "")) return 1;
    ::usleep(500 * 1000);
    platform::AtomicFile replace;
    return replace.Open(file) && replace.Write(replacement.data(), replacement.size()) &&
                   replace.Commit()
               ? 0
               : 2;
  });
  for (int i = 0; i < 1000 && !fs::exists(holding); ++i) ::usleep(10 * 1000);
  ASSERT_TRUE(fs::exists(holding));
  ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgToFileW")(kDerOverwrite), 0);
  ASSERT_EQ(Fn<LONG(LONG)>("SetCfgTimeStampW")(1), 0);  // a signature time stamp per signer
  platform::Bstr in(Wide(file.string()));
  platform::Bstr out(Wide(file.string()));
  EXPECT_EQ(Fn<LONG(BSTR, BSTR)>("TimeStampFileToFileW")(in.get(), out.get()), 0);
  ASSERT_EQ(Fn<LONG(LONG)>("SetCfgTimeStampW")(0), 0);
  EXPECT_TRUE(testing_support::ExitedWith(holder.Wait(), 0));
  EXPECT_EQ(SignerCount(file), 2);
  EXPECT_EQ(TimeStampCount(file), 2);
  EXPECT_TRUE(Verifies(file, false));
}

}  // namespace
