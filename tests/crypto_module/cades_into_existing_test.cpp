// Time stamps and signing into a signature that is there already, with the loopback TSA: the
// new signer gets the time stamps CfgSign asks for (or the call fails with the file as it was),
// a signer is not added where it would break an archive time stamp of the file, and archive
// time stamps stay valid as the message is extended after them. `openssl cms -verify` checks
// every signer; each archive stamp's imprint is recomputed from openssl asn1parse offsets.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "asn1/testing/asn_test_support.h"
#include "crypto/timestamp/testing/prepared_tsa.h"
#include "crypto/timestamp/testing/tsa_responder_process.h"
#include "crypto/timestamp/testing/tsa_user_option.h"
#include "platform/com/bstr.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/crypt/testing/trusted_test_pki.h"
#include "platform/crypt/testing/test_signer.h"
#include "tests/crypto_module/module_exports_test_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using platform::Bstr;

constexpr SHORT kTextMerge = 2;   // CfgToFile vdAddIntoPkcs7: Base64 text
constexpr SHORT kDerMerge = 3;    // vdFileDer | vdAddIntoPkcs7
constexpr SHORT kDerReplace = 5;  // vdFileDer | vdOverwrite
constexpr LONG kWithTimeStamp = 1;        // CfgSign, CfgTimeStamp: T
constexpr LONG kArchival = 32;            // A
constexpr LONG kVerifyArchival = 528;     // CfgVerify: with time stamp (16), archival (512)
constexpr LONG kVerifyTsaChain = 1;       // CfgVerifyTimeStamp
constexpr LONG kDecodeFailed = 23;
constexpr char kSignatureTimeStampName[] = "id-smime-aa-timeStampToken";

fs::path Pki(const std::string& name) { return crypt_testing::TestPki() / name; }
std::u16string Widen(const std::string& s) { return {s.begin(), s.end()}; }

Bytes DerOf(const std::u16string& base64) {
  std::string text;
  for (char16_t c : base64)
    if (c != u'\r' && c != u'\n') text += static_cast<char>(c);
  Bytes der(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return {};
  const auto pad = std::count(text.end() - std::min<size_t>(2, text.size()), text.end(), '=');
  der.resize(static_cast<size_t>(n) - static_cast<size_t>(pad));
  return der;
}
std::u16string Base64Of(const Bytes& der) {
  std::string text(4 * ((der.size() + 2) / 3) + 1, '\0');
  text.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                                  der.data(), static_cast<int>(der.size()))));
  return Widen(text);
}

class CadesIntoExisting : public crypto_module_testing::ModuleExportsTest {
 protected:
  void BeforeModuleLoads() override {
    dir_ = state_->root() / "cades";
    fs::create_directories(dir_);
    crypt_testing::AddTestSignerToMy("sign");
    crypt_testing::AddTestSignerToMy("revoked");
    ASSERT_NO_FATAL_FAILURE(crypt_testing::TrustTestPki(crypt_testing::TestPkiCrls::kInCa));
    ASSERT_NO_FATAL_FAILURE(tsa_testing::PrepareTestTsa(dir_, tsa_testing::TestPkiTsaSigner()));
    tsa_.emplace(dir_, "none");
    ASSERT_NE(tsa_->port(), 0);
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModuleExportsTest::SetUp());
    Fn<LONG(LONG)>("SetCfgWarningDlgW")(0);
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgCodePageNumberW")(1), 0);
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgTimeStampHashAlgorithmNumberW")(6), 0);
    ASSERT_EQ(Fn<LONG(LONG)>("SetCfgVerifyTimeStampW")(kVerifyTsaChain), 0);
    UseSigner("sign");
    UseTsa(true);
  }
  void TearDown() override {
    tsa_.reset();
    ModuleExportsTest::TearDown();
  }

  void UseSigner(const std::string& name) {
    Bstr text(Widen(testing_support::ReadFileText(Pki(name + ".cert.pem"))));
    ASSERT_EQ(Fn<LONG(BSTR)>("SetDefaultCertSenderSignaturePemW")(text.get()), 0);
  }
  // UseTsa: the loopback TSA, or an address where nothing listens.
  void UseTsa(bool up) {
    tsa_testing::SetTsaUserOption(u"TsaServer", up ? tsa_->Url() : "http://127.0.0.1:1/tsa");
  }
  void Set(const char* setter, LONG value) { ASSERT_EQ(Fn<LONG(LONG)>(setter)(value), 0); }
  // ToFile: the export `fn` (text in, output file, add-certificates 1) with CfgToFile `to_file`.
  LONG ToFile(const char* fn, const std::string& text, const fs::path& out, SHORT to_file) {
    EXPECT_EQ(Fn<LONG(SHORT)>("SetCfgToFileW")(to_file), 0);
    Bstr in(Widen(text)), file(Widen(out.string()));
    return Fn<LONG(BSTR, BSTR, LONG)>(fn)(in.get(), file.get(), 1);
  }
  // Renewed: the DER message `der` through TimeStampW with CfgTimeStamp `options`.
  Bytes Renewed(const Bytes& der, LONG options) {
    Set("SetCfgTimeStampW", options);
    Bstr in(Base64Of(der));
    BSTR out = nullptr;
    EXPECT_EQ(Fn<LONG(BSTR, BSTR*)>("TimeStampW")(in.get(), &out), 0) << "CfgTimeStamp " << options;
    const std::u16string text = out ? std::u16string(out, SysStringLen(out)) : u"";
    SysFreeString(out);
    Set("SetCfgTimeStampW", 0);
    return DerOf(text);
  }
  // VerifyArchived: VerifyFromFileW of the DER file with every time stamp checked; the number
  // and, through *info, the information number.
  LONG VerifyArchived(const fs::path& file, LONG* info) {
    Set("SetCfgVerifyW", kVerifyArchival);
    Bstr name(Widen(file.string()));
    const LONG e = Fn<LONG(BSTR)>("VerifyFromFileW")(name.get());
    *info = Fn<LONG()>("GetLastErrorInfoNumberW")();
    Set("SetCfgVerifyW", 0);
    return e;
  }
  // OpensslSigners: how many signers `openssl cms -verify` accepts in the DER file (over the
  // file `content` when given); 0 when it does not verify.
  int OpensslSigners(const fs::path& file, const fs::path& content = {}) {
    const fs::path signers = dir_ / "signers.pem";
    fs::remove(signers);
    std::vector<std::string> argv = {"openssl", "cms", "-verify", "-binary", "-inform", "DER",
                                     "-in", file.string(), "-CAfile", Pki("ca-chain.pem").string(),
                                     "-purpose", "any", "-signer", signers.string(), "-out",
                                     "/dev/null"};
    if (!content.empty()) argv.insert(argv.end(), {"-content", content.string()});
    if (!testing_support::RunProcess(argv).ok()) return 0;
    const std::string pem = testing_support::ReadFileText(signers);
    int count = 0;
    for (auto at = pem.find("BEGIN CERTIFICATE"); at != std::string::npos;
         at = pem.find("BEGIN CERTIFICATE", at + 1))
      ++count;
    return count;
  }
  // StampsPerSigner: how many signature time stamps each signer carries, as `openssl cms
  // -cmsout -print` shows the DER file.
  std::vector<int> StampsPerSigner(const fs::path& file) {
    const std::string text = testing_support::RunProcess({"openssl", "cms", "-cmsout", "-print",
                                                          "-inform", "DER", "-in", file.string()})
                                 .out;
    std::vector<int> counts;
    const std::string signer = "\n        version: ";
    for (auto at = text.find(signer, text.find("signerInfos:")); at != std::string::npos;) {
      const auto next = text.find(signer, at + 1);
      const std::string block = text.substr(at, next == std::string::npos ? next : next - at);
      int n = 0;
      for (auto t = block.find(kSignatureTimeStampName); t != std::string::npos;
           t = block.find(kSignatureTimeStampName, t + 1))
        ++n;
      counts.push_back(n);
      at = next;
    }
    return counts;
  }
  // ArchiveImprintsMatch: whether each archive time stamp of the one signer of `der` stamps the
  // SHA-256 of encapContentInfo, certificates, crls, the signer from version to signature and
  // the unsigned attributes before it, cut at openssl asn1parse's offsets; *stamps their count.
  bool ArchiveImprintsMatch(const Bytes& der, int* stamps) {
    *stamps = 0;
    const fs::path file = dir_ / "imprint.der";
    EXPECT_TRUE(testing_support::WriteFileBytes(file, der));
    const std::vector<asn_testing::ParsedNode> nodes = asn_testing::Asn1Parse(file.string());
    const auto whole = [&](const asn_testing::ParsedNode& n) {
      return Bytes(der.begin() + static_cast<std::ptrdiff_t>(n.offset),
                   der.begin() + static_cast<std::ptrdiff_t>(n.offset + n.total()));
    };
    Bytes input;
    size_t signer_begin = 0, signer_end = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const asn_testing::ParsedNode& n = nodes[i];
      if (n.depth == 3 && (n.tag == "SEQUENCE" || n.tag == "cont [ 0 ]" || n.tag == "cont [ 1 ]")) {
        const Bytes part = whole(n);
        input.insert(input.end(), part.begin(), part.end());
      }
      if (n.depth == 4 && n.tag == "SEQUENCE" && nodes[i - 1].depth == 3)
        signer_begin = nodes[i + 1].offset;
      if (signer_begin && n.depth == 5 && n.tag == "OCTET STRING")
        signer_end = n.offset + n.total();
    }
    if (!signer_end) return false;
    input.insert(input.end(), der.begin() + static_cast<std::ptrdiff_t>(signer_begin),
                 der.begin() + static_cast<std::ptrdiff_t>(signer_end));
    std::vector<Bytes> attributes;
    for (const asn_testing::ParsedNode& n : nodes)
      if (n.depth == 6 && n.offset >= signer_end) attributes.push_back(whole(n));
    const Bytes archive_oid = {0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7,
                               0x0D, 0x01, 0x09, 0x10, 0x02, 0x30};
    Bytes fed = input;
    for (const Bytes& a : attributes) {
      // The attribute's type follows its SEQUENCE header (at most 6 octets).
      const auto type_end = a.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(a.size(), 19));
      if (std::search(a.begin(), type_end, archive_oid.begin(), archive_oid.end()) != type_end) {
        ++*stamps;
        EXPECT_TRUE(testing_support::WriteFileBytes(dir_ / "imprint.in", fed));
        const std::string hex = testing_support::RunProcess({"openssl", "dgst", "-sha256", "-r",
                                                             (dir_ / "imprint.in").string()})
                                    .out.substr(0, 64);
        Bytes digest;
        for (size_t k = 0; k + 1 < hex.size(); k += 2)
          digest.push_back(static_cast<uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
        if (digest.size() != 32 ||
            std::search(a.begin(), a.end(), digest.begin(), digest.end()) == a.end())
          return false;
      }
      fed.insert(fed.end(), a.begin(), a.end());
    }
    return true;
  }

  fs::path dir_;
  std::optional<tsa_testing::TsaResponderProcess> tsa_;
};

// CfgSign with a time stamp into an existing file: the new signer gets it and the file's own
// signer stays as it was; without a TSA the call fails as into a new file, the file untouched.
TEST_F(CadesIntoExisting, SigningIntoAFileGivesTheNewSignerItsTimeStampOrFailsUntouched) {
  const std::string data = "Smlouva o dilo\n";
  ASSERT_TRUE(testing_support::WriteFileBytes(dir_ / "data.txt", data));
  struct Row {
    const char* why;
    const char* fn;
    SHORT make;  // CfgToFile of the existing file's signing (vdOverwrite, DER or text)
    SHORT into;
    bool detached;
  } rows[] = {
      {"attached DER", "SignToFileW", kDerReplace, kDerMerge, false},
      {"attached Base64", "SignToFileW", 4, kTextMerge, false},
      {"detached DER", "SignToFileDetachedW", kDerReplace, kDerMerge, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const fs::path file = dir_ / ("existing" + std::to_string(n++));
    UseSigner("sign");
    Set("SetCfgSignW", 0);
    ASSERT_EQ(ToFile(row.fn, data, file, row.make), 0);
    const Bytes before = testing_support::ReadFileBytes(file);

    UseSigner("revoked");
    Set("SetCfgSignW", kWithTimeStamp);
    // The TSA refusing connections: the same failure as a new file's, the file as it was.
    UseTsa(false);
    const LONG down = ToFile(row.fn, data, dir_ / "new-file", kDerReplace);
    EXPECT_NE(down, 0);
    EXPECT_EQ(ToFile(row.fn, data, file, row.into), down);
    EXPECT_TRUE(testing_support::ReadFileBytes(file) == before) << "the file changed";

    UseTsa(true);
    ASSERT_EQ(ToFile(row.fn, data, file, row.into), 0);
    Set("SetCfgSignW", 0);
    fs::path der = file;
    if (row.into == kTextMerge) {
      der = dir_ / "text.der";
      ASSERT_TRUE(testing_support::WriteFileBytes(
          der, DerOf(Widen(testing_support::ReadFileText(file)))));
    }
    EXPECT_EQ(OpensslSigners(der, row.detached ? dir_ / "data.txt" : fs::path()), 2);
    EXPECT_EQ(StampsPerSigner(der), (std::vector<int>{0, 1}));
  }
}

// Signing into a message whose signer has an archive time stamp: a signer whose certificate the
// message lacks would change the certificates the stamp covers, so it is refused (23, the file
// as it was); one whose certificate is there is added with its own stamps, and every archive
// stamp of the result verifies.
TEST_F(CadesIntoExisting, ASignerIsNotAddedWhereItWouldBreakAnArchiveTimeStamp) {
  const std::string data = "Archivovana smlouva\n";
  UseSigner("revoked");
  Set("SetCfgSignW", kWithTimeStamp);
  const fs::path file = dir_ / "archived.der";
  ASSERT_EQ(ToFile("SignToFileW", data, file, kDerReplace), 0);
  const Bytes archived = Renewed(testing_support::ReadFileBytes(file), kWithTimeStamp | kArchival);
  ASSERT_TRUE(testing_support::WriteFileBytes(file, archived));
  LONG info = 0;
  ASSERT_EQ(VerifyArchived(file, &info), 0) << info;

  Set("SetCfgSignW", kWithTimeStamp | kArchival);
  UseSigner("sign");
  EXPECT_EQ(ToFile("SignToFileW", data, file, kDerMerge), kDecodeFailed);
  EXPECT_TRUE(testing_support::ReadFileBytes(file) == archived) << "the file changed";
  EXPECT_EQ(VerifyArchived(file, &info), 0) << info;

  UseSigner("revoked");
  EXPECT_EQ(ToFile("SignToFileW", data, file, kDerMerge), 0);
  Set("SetCfgSignW", 0);
  EXPECT_EQ(OpensslSigners(file), 2);
  EXPECT_EQ(VerifyArchived(file, &info), 0) << info;
}

// A message extended after its archive time stamp (renewed again, validation data added, the
// previous stamp given references): every archive stamp still verifies, and each stamps what
// the signer held before it.
TEST_F(CadesIntoExisting, ArchiveTimeStampsStayValidAsTheMessageIsExtended) {
  const std::string data = "Dlouhodobe archivovana data\n";
  Set("SetCfgSignW", kWithTimeStamp);
  const fs::path signed_file = dir_ / "signed.der";
  ASSERT_EQ(ToFile("SignToFileW", data, signed_file, kDerReplace), 0);
  Set("SetCfgSignW", 0);
  const Bytes signed_der = testing_support::ReadFileBytes(signed_file);
  struct Row {
    const char* why;
    std::vector<LONG> renewals;  // CfgTimeStamp of each renewal, in turn
    int stamps;                  // archive stamps at the end
  } rows[] = {
      {"renewed twice with a signature and an archive stamp", {33, 33}, 2},
      {"archived, then references and values added", {33, 6}, 1},
      {"archived, then renewed with references in the previous stamp", {33, 97}, 2},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    Bytes der = signed_der;
    for (LONG options : row.renewals) der = Renewed(der, options);
    const fs::path file = dir_ / ("renewed" + std::to_string(n++) + ".der");
    ASSERT_TRUE(testing_support::WriteFileBytes(file, der));
    EXPECT_EQ(OpensslSigners(file), 1);
    int stamps = 0;
    EXPECT_TRUE(ArchiveImprintsMatch(der, &stamps));
    EXPECT_EQ(stamps, row.stamps);
    LONG info = 0;
    EXPECT_EQ(VerifyArchived(file, &info), 0) << "information " << info;
  }
}

}  // namespace
