// Attaching data to detached signatures, and merging into an existing signed file, through the
// exported functions and the plug-in entry a caller uses: a signature over other data than it is
// given is refused (39) on every attach road, merged or not, with the existing file as it was and
// no new output; an existing file that holds more than one message is refused (23) untouched on
// the merge roads, DER and Base64. The signatures are made and every result is checked by
// `openssl cms`.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/crypt/testing/test_pki.h"
#include "tests/crypto_module/openssl_sign.h"
#include "tests/crypto_module/module_exports_test_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace {

namespace fs = std::filesystem;
using platform::Bstr;

constexpr SHORT kDer = 1;            // CfgToFile vdFileDer
constexpr SHORT kMerge = 2;          // vdAddIntoPkcs7
constexpr SHORT kOverwrite = 4;      // vdOverwrite
constexpr LONG kDecodeFailed = 23;   // the existing file holds more than one message
constexpr LONG kDataMismatch = 39;

using Files4 = LONG(const char*, const char*, const char*, const void*);

std::u16string Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

fs::path Pki(const std::string& name) { return crypt_testing::TestPki() / name; }

class AttachIntoExisting : public crypto_module_testing::ModuleExportsTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModuleExportsTest::SetUp());
    Fn<LONG(LONG)>("SetCfgWarningDlgW")(0);
    ASSERT_TRUE(testing_support::WriteFileBytes(work_ / "data.txt", "Ahoj svete\n"));
    ASSERT_TRUE(testing_support::WriteFileBytes(work_ / "other.txt", "Jina data\n"));
  }

  // Sign: `openssl cms -sign` of the work file `data` by the test PKI's `signers` into the work
  // file `out` (DER unless `extra` says otherwise), with `extra` options.
  fs::path Sign(const std::vector<std::string>& signers, const std::string& data,
                const std::string& out, const std::vector<std::string>& extra = {}) {
    return crypto_module_testing::OpensslSign(signers, work_ / data, work_ / out, extra);
  }

  // Base64: the DER file as `openssl base64` writes it (64 columns, LF).
  static std::string Base64(const fs::path& der) {
    const testing_support::ProcessResult text =
        testing_support::RunProcess({"openssl", "base64", "-in", der.string()});
    EXPECT_TRUE(text.ok()) << text.err;
    return text.out;
  }

  // Verifies: whether `openssl cms -verify` accepts the DER file `signed_file` (over the work
  // file `data` when it is detached, else its own content, which must then equal `data`'s) with
  // `signers` signers, offered the certificates of `certs` too.
  ::testing::AssertionResult Verifies(const fs::path& signed_file, const std::string& data,
                                      bool detached, int signers,
                                      const std::string& certs = "") {
    const fs::path found = work_ / "signers.pem";
    fs::remove(found);
    std::vector<std::string> argv = {"openssl", "cms", "-verify", "-binary", "-inform", "DER",
                                     "-in", signed_file.string(), "-CAfile",
                                     Pki("ca-chain.pem").string(), "-purpose", "any",
                                     "-signer", found.string()};
    if (detached) argv.insert(argv.end(), {"-content", (work_ / data).string()});
    if (!certs.empty()) argv.insert(argv.end(), {"-certfile", Pki(certs).string()});
    const testing_support::ProcessResult run = testing_support::RunProcess(argv);
    if (!run.ok()) return ::testing::AssertionFailure() << "openssl cms -verify: " << run.err;
    if (!detached && run.out != testing_support::ReadFileText(work_ / data)) {
      return ::testing::AssertionFailure() << "another content: " << run.out;
    }
    const std::string pem = testing_support::ReadFileText(found);
    int count = 0;
    for (std::size_t at = pem.find("-----BEGIN CERTIFICATE"); at != std::string::npos;
         at = pem.find("-----BEGIN CERTIFICATE", at + 1)) {
      ++count;
    }
    if (count != signers) return ::testing::AssertionFailure() << count << " signers";
    return ::testing::AssertionSuccess();
  }

  LONG SetToFile(SHORT value) { return Fn<LONG(SHORT)>("SetCfgToFileW")(value); }
  LONG LastError() { return Fn<LONG()>("GetLastErrorNumberW")(); }
  // Call3: an exported function of three texts.
  LONG Call3(const char* name, const std::string& a, const std::string& b, const std::string& c) {
    Bstr x(Wide(a)), y(Wide(b)), z(Wide(c));
    return Fn<LONG(BSTR, BSTR, BSTR)>(name)(x.get(), y.get(), z.get());
  }
};

// Every attach road with a detached signature of the data and of other data, in the forms the
// openssl tool makes: the signature over other data is 39 and changes nothing.
TEST_F(AttachIntoExisting, EveryAttachRoadRefusesASignatureOfOtherData) {
  struct Row {
    const char* why;
    std::vector<std::string> signers;
    std::vector<std::string> options;
    std::string certs;  // the signers' certificates, when the signature leaves them out
  } rows[] = {
      {"signed attributes, issuer and serial number", {"revoked"}, {}, ""},
      // Without signed attributes the value itself is checked over the data.
      {"no signed attributes", {"revoked"}, {"-noattr"}, ""},
      {"no signed attributes, named by key identifier", {"revoked"}, {"-noattr", "-keyid"}, ""},
      // The messageDigest needs no certificate.
      {"signed attributes without certificates", {"revoked"}, {"-nocerts"}, "revoked.cert.pem"},
      // openssl streams the content inside: the content attaching replaces.
      {"indefinite lengths, the content inside", {"revoked"}, {"-stream"}, ""},
      {"two signers", {"revoked", "tls"}, {"-md", "sha384"}, ""},
  };
  // The existing attached message that the merge road joins, by another signer.
  const fs::path existing = Sign({"sign"}, "data.txt", "existing.der", {"-nodetach"});
  const std::vector<uint8_t> existing_bytes = testing_support::ReadFileBytes(existing);
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const int signers = static_cast<int>(row.signers.size());
    const std::string id = std::to_string(n++);
    for (const bool same_data : {false, true}) {
      SCOPED_TRACE(same_data ? "over the data" : "over other data");
      const fs::path signature =
          Sign(row.signers, same_data ? "data.txt" : "other.txt", "sig" + id + ".der", row.options);
      const std::string data = (work_ / "data.txt").string();
      const LONG expected = same_data ? 0 : kDataMismatch;

      // Merged into the existing attached message (CfgToFile 3).
      const fs::path merged = work_ / ("merged" + id + ".der");
      fs::copy_file(existing, merged, fs::copy_options::overwrite_existing);
      ASSERT_EQ(SetToFile(kDer | kMerge), 0);
      EXPECT_EQ(Call3("SignedFileDataFileAttachToFileW", signature.string(), data, merged.string()),
                expected);
      EXPECT_EQ(LastError(), expected);
      if (same_data) {
        EXPECT_TRUE(Verifies(merged, "data.txt", false, signers + 1, row.certs));
      } else {
        EXPECT_TRUE(testing_support::ReadFileBytes(merged) == existing_bytes) << "merged into";
      }

      // Without merge (CfgToFile 5): over an existing output file, and to a new name.
      const fs::path replaced = work_ / ("replaced" + id + ".der");
      ASSERT_TRUE(testing_support::WriteFileBytes(replaced, "EXISTING"));
      const fs::path fresh = work_ / ("fresh" + id + ".der");
      ASSERT_EQ(SetToFile(kDer | kOverwrite), 0);
      EXPECT_EQ(Call3("SignedFileDataFileAttachToFileW", signature.string(), data,
                      replaced.string()),
                expected);
      EXPECT_EQ(Call3("SignedFileDataFileAttachToFileW", signature.string(), data, fresh.string()),
                expected);
      if (same_data) {
        EXPECT_TRUE(Verifies(replaced, "data.txt", false, signers, row.certs));
        EXPECT_TRUE(Verifies(fresh, "data.txt", false, signers, row.certs));
      } else {
        EXPECT_EQ(testing_support::ReadFileText(replaced), "EXISTING");
        EXPECT_FALSE(fs::exists(fresh)) << "a new output";
      }

      // The text result: none for a refusal.
      {
        Bstr sig(Wide(signature.string())), file(Wide(data));
        BSTR text = nullptr;
        EXPECT_EQ(Fn<LONG(BSTR, BSTR, BSTR*)>("SignedFileDataFileAttachW")(sig.get(), file.get(),
                                                                           &text),
                  expected);
        EXPECT_EQ(text == nullptr, !same_data);
        SysFreeString(text);
      }

      // The plug-in entry (data file first; merge mode): 1 for success, 0 and the last error.
      const fs::path joined = work_ / ("joined" + id + ".p7m");
      fs::copy_file(existing, joined, fs::copy_options::overwrite_existing);
      EXPECT_EQ(Fn<Files4>("elo_attach_signatures")(data.c_str(), signature.c_str(),
                                                    joined.c_str(), nullptr),
                same_data ? 1 : 0);
      EXPECT_EQ(LastError(), expected);
      if (same_data) {
        EXPECT_TRUE(Verifies(joined, "data.txt", false, signers + 1, row.certs));
      } else {
        EXPECT_TRUE(testing_support::ReadFileBytes(joined) == existing_bytes) << "plug-in";
      }
    }
  }
}

// Merging into existing attached messages of every form the openssl tool makes: the signature
// of the data joins them and every signer verifies; one of other data is 39, the file as it was.
TEST_F(AttachIntoExisting, MergesIntoExistingMessagesOfEveryForm) {
  struct Row {
    const char* why;
    std::vector<std::string> signers;
    std::vector<std::string> options;
  } rows[] = {
      {"indefinite lengths, the content a constructed OCTET STRING", {"sign"}, {"-stream"}},
      {"no signed attributes", {"sign"}, {"-noattr"}},
      {"named by key identifier", {"sign"}, {"-keyid"}},
      {"two signers", {"sign", "tls"}, {}},
  };
  const fs::path over_data = Sign({"revoked"}, "data.txt", "over-data.der");
  const fs::path over_other = Sign({"revoked"}, "other.txt", "over-other.der");
  const std::string data = (work_ / "data.txt").string();
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const std::string id = std::to_string(n++);
    std::vector<std::string> options = row.options;
    options.push_back("-nodetach");
    const fs::path existing = Sign(row.signers, "data.txt", "existing" + id + ".der", options);
    const std::vector<uint8_t> before = testing_support::ReadFileBytes(existing);
    ASSERT_EQ(SetToFile(kDer | kMerge), 0);
    EXPECT_EQ(Call3("SignedFileDataFileAttachToFileW", over_other.string(), data,
                    existing.string()),
              kDataMismatch);
    EXPECT_TRUE(testing_support::ReadFileBytes(existing) == before) << "the file changed";
    EXPECT_EQ(Call3("SignedFileDataFileAttachToFileW", over_data.string(), data,
                    existing.string()),
              0);
    EXPECT_TRUE(Verifies(existing, "data.txt", false, static_cast<int>(row.signers.size()) + 1));
  }
}

// The merge roads (attach and detach, DER and Base64 text) into an existing file that holds a
// second message after the first: 23 and the file as it was; one message followed by nothing
// but line ends merges.
TEST_F(AttachIntoExisting, AFileOfMoreThanOneMessageIsRefusedUntouched) {
  const fs::path attached = Sign({"sign"}, "data.txt", "attached.der", {"-nodetach"});
  const fs::path detached = Sign({"sign"}, "data.txt", "detached.der");
  const fs::path second = Sign({"expired"}, "other.txt", "second.der");
  const fs::path pem = Sign({"expired"}, "other.txt", "second.pem", {"-outform", "PEM"});
  // The inputs, by another signer over the same data.
  const std::string detached_input = Base64(Sign({"revoked"}, "data.txt", "in-detached.der"));
  const std::string attached_input =
      Base64(Sign({"revoked"}, "data.txt", "in-attached.der", {"-nodetach"}));
  const std::string data = (work_ / "data.txt").string();
  auto bytes = [](const fs::path& file) {
    const std::vector<uint8_t> b = testing_support::ReadFileBytes(file);
    return std::string(b.begin(), b.end());
  };
  auto pem_of = [&](const fs::path& der) {
    const testing_support::ProcessResult run = testing_support::RunProcess(
        {"openssl", "cms", "-cmsout", "-inform", "DER", "-in", der.string(), "-outform", "PEM"});
    EXPECT_TRUE(run.ok()) << run.err;
    return run.out;
  };
  struct Form {
    const char* why;
    bool der;
    // The existing file made of the first message (DER file) and the second one.
    std::string (*make)(const std::string& first_der, const std::string& first_base64,
                        const std::string& first_pem, const std::string& second_der,
                        const std::string& second_base64, const std::string& second_pem);
    LONG result;
  } forms[] = {
      {"DER, a second message after the first", true,
       [](const std::string& f, const std::string&, const std::string&, const std::string& s,
          const std::string&, const std::string&) { return f + s; },
       kDecodeFailed},
      {"DER, one byte after the message", true,
       [](const std::string& f, const std::string&, const std::string&, const std::string&,
          const std::string&, const std::string&) { return f + std::string(1, '\0'); },
       kDecodeFailed},
      {"Base64, two texts one after another, as appending writes them", false,
       [](const std::string&, const std::string& f, const std::string&, const std::string&,
          const std::string& s, const std::string&) { return f + s; },
       kDecodeFailed},
      {"PEM, two armour blocks", false,
       [](const std::string&, const std::string&, const std::string& f, const std::string&,
          const std::string&, const std::string& s) { return f + s; },
       kDecodeFailed},
      {"PEM, a Base64 text after the block", false,
       [](const std::string&, const std::string&, const std::string& f, const std::string&,
          const std::string& s, const std::string&) { return f + s; },
       kDecodeFailed},
      {"DER, one message", true,
       [](const std::string& f, const std::string&, const std::string&, const std::string&,
          const std::string&, const std::string&) { return f; },
       0},
      {"Base64, one message and empty lines", false,
       [](const std::string&, const std::string& f, const std::string&, const std::string&,
          const std::string&, const std::string&) { return f + "\r\n\r\n"; },
       0},
      {"PEM, one block and a line end", false,
       [](const std::string&, const std::string&, const std::string& f, const std::string&,
          const std::string&, const std::string&) { return f + "\n"; },
       0},
  };
  const std::string second_der = bytes(second);
  const std::string second_base64 = Base64(second);
  const std::string second_pem = bytes(pem);
  int n = 0;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.why);
    for (const bool attach : {true, false}) {
      SCOPED_TRACE(attach ? "attach" : "detach");
      const fs::path first = attach ? attached : detached;
      const std::string contents = form.make(bytes(first), Base64(first), pem_of(first),
                                             second_der, second_base64, second_pem);
      const fs::path existing = work_ / ("existing" + std::to_string(n++));
      ASSERT_TRUE(testing_support::WriteFileBytes(existing, contents));
      ASSERT_EQ(SetToFile(form.der ? (kDer | kMerge) : kMerge), 0);
      LONG result = 0;
      if (attach) {
        result = Call3("SignedMessageDataFileAttachToFileW", detached_input, data,
                       existing.string());
      } else {
        Bstr text(Wide(attached_input)), out(Wide(existing.string()));
        result = Fn<LONG(BSTR, BSTR)>("SignedMessageDataDetachToFileW")(text.get(), out.get());
      }
      EXPECT_EQ(result, form.result);
      if (form.result != 0) {
        EXPECT_EQ(LastError(), form.result);
        EXPECT_TRUE(bytes(existing) == contents) << "the file changed";
        continue;
      }
      // Both signers in the result, which is DER or Base64 text as the file was.
      fs::path der = existing;
      if (!form.der) {
        der = work_ / "result.der";
        ASSERT_TRUE(testing_support::RunProcess(
                        {"openssl", "base64", "-d", "-in", existing.string(), "-out", der.string()})
                        .ok());
      }
      EXPECT_TRUE(Verifies(der, "data.txt", !attach, 2));
    }
  }
}

}  // namespace
