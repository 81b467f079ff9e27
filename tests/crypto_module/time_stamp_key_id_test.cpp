// Time-stamp tokens whose TSA names itself by subject key identifier, beside the issuer and
// serial number forms, on every path of the exported functions that obtains or checks a token:
// a token over a text, a signature with its signature time stamp, the checks of both, and an
// archive stamp over a message whose previous stamp gets its validation data. The loopback TSA
// signs the openssl tool's TSTInfo again with `openssl cms -sign [-keyid]`; `openssl cms
// -verify` is the peer for every token and message the module hands out.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "crypto/timestamp/testing/prepared_tsa.h"
#include "crypto/timestamp/testing/tsa_responder_process.h"
#include "crypto/timestamp/testing/tsa_user_option.h"
#include "platform/com/bstr.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/crypt/testing/trusted_test_pki.h"
#include "platform/crypt/testing/test_signer.h"
#include "tests/crypto_module/module_exports_test_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;
using platform::Bstr;

// The option bits and message numbers of the module's face that these tests use.
constexpr LONG kVerifyCertChain = 1;                // CfgVerify, CfgVerifyTimeStamp
constexpr LONG kVerifySignatureWithTimeStamp = 16;  // CfgVerify
constexpr LONG kTimeStampArchival = 32;             // CfgTimeStamp
constexpr LONG kTimeStampAddRefsToPrevious = 64;    // CfgTimeStamp
constexpr LONG kSignerCertNotFound = 4003;
constexpr LONG kInfoSignatureTimeStamp = 1512;

fs::path Pki(const std::string& name) { return crypt_testing::TestPki() / name; }

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c != u'\r' && c != u'\n') out += static_cast<char>(c);
  }
  return out;
}

// DerOf / Base64Of: the module's Base64 text (lines ended by CR LF) as bytes, and bytes as one
// line of Base64.
Bytes DerOf(const std::u16string& base64) {
  const std::string text = Narrow(base64);
  Bytes der(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return {};
  const size_t padding = static_cast<size_t>(
      std::count(text.end() - std::min<size_t>(2, text.size()), text.end(), '='));
  der.resize(static_cast<size_t>(n) - padding);
  return der;
}
std::u16string Base64Of(const Bytes& der) {
  std::string text(4 * ((der.size() + 2) / 3) + 1, '\0');
  text.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                                  der.data(), static_cast<int>(der.size()))));
  return Widen(text);
}

// TsaKeyId: the subject key identifier of the test PKI's TSA certificate.
Bytes TsaKeyId() {
  const Bytes der = testing_support::ReadFileBytes(Pki("tsa.cert.der"));
  const unsigned char* p = der.data();
  const platform::crypt::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  const ASN1_OCTET_STRING* id = cert ? X509_get0_subject_key_id(cert.get()) : nullptr;
  if (id == nullptr) return {};
  const unsigned char* bytes = ASN1_STRING_get0_data(id);
  return Bytes(bytes, bytes + ASN1_STRING_length(id));
}

// WithOtherKeyId: `der` with the last octet of every sid naming the TSA by key identifier
// ([0] IMPLICIT OCTET STRING) changed, so it names no certificate; the sid is not signed, so
// only the lookup fails. False when there is none.
bool WithOtherKeyId(Bytes* der) {
  Bytes sid = {0x80, 0x14};
  const Bytes key_id = TsaKeyId();
  if (key_id.size() != 0x14) return false;
  sid.insert(sid.end(), key_id.begin(), key_id.end());
  bool changed = false;
  for (auto at = std::search(der->begin(), der->end(), sid.begin(), sid.end()); at != der->end();
       at = std::search(at + 1, der->end(), sid.begin(), sid.end())) {
    at[static_cast<long>(sid.size()) - 1] ^= 0x0C;
    changed = true;
  }
  return changed;
}

// TokenOf: the timeStampToken of a granted TimeStampResp as the TSA sent it (what follows the
// short PKIStatusInfo inside the outer SEQUENCE); empty when `response` is no such answer.
Bytes TokenOf(const Bytes& response) {
  if (response.size() < 4 || response[0] != 0x30) return {};
  const size_t outer = response[1] < 0x80 ? 2 : 2 + (response[1] & 0x7F);
  if (outer + 2 > response.size() || response[outer] != 0x30 || response[outer + 1] >= 0x80)
    return {};
  const size_t token = outer + 2 + response[outer + 1];
  if (token >= response.size()) return {};
  return Bytes(response.begin() + static_cast<long>(token), response.end());
}

// NamesTsaByKeyId: whether the openssl tool reads a key identifier as the token's sid.
bool NamesTsaByKeyId(const fs::path& token) {
  return testing_support::RunProcess(
             {"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", token.string()})
             .out.find("d.subjectKeyIdentifier") != std::string::npos;
}

// OpensslVerifies: `openssl cms -verify` of the DER message or token in `file` against the test
// PKI's CAs (any purpose: the TSA's certificate is for time stamps only).
::testing::AssertionResult OpensslVerifies(const fs::path& file) {
  const testing_support::ProcessResult run = testing_support::RunProcess(
      {"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", file.string(), "-CAfile",
       Pki("ca-chain.pem").string(), "-purpose", "any", "-out", "/dev/null"});
  if (run.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "openssl cms -verify " << file << ": " << run.err;
}

class TimeStampKeyIdentifier : public crypto_module_testing::ModuleExportsTest {
 protected:
  void BeforeModuleLoads() override {
    dir_ = state_->root() / "keyid";
    fs::create_directories(dir_);
    crypt_testing::AddTestSignerToMy();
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
    ASSERT_EQ(Fn<LONG(LONG)>("SetCfgVerifyTimeStampW")(kVerifyCertChain), 0);
    const std::string pem = testing_support::ReadFileText(Pki("sign.cert.pem"));
    Bstr text(Widen(pem));
    ASSERT_EQ(Fn<LONG(BSTR)>("SetDefaultCertSenderSignaturePemW")(text.get()), 0);
  }
  // The TSA stops before the module goes, as the folder it records in goes with the state.
  void TearDown() override {
    tsa_.reset();
    ModuleExportsTest::TearDown();
  }

  // UseTsa: the user's TsaServer pointing at the loopback TSA's mode `fault`.
  void UseTsa(const std::string& fault) {
    tsa_testing::SetTsaUserOption(u"TsaServer",
                                  "http://127.0.0.1:" + std::to_string(tsa_->port()) + "/" + fault);
  }
  // LastResponse: the TimeStampResp the TSA sent last.
  Bytes LastResponse() const {
    int n = 1;
    while (fs::exists(tsa_->Record("response-" + std::to_string(n + 1) + ".der"))) ++n;
    return testing_support::ReadFileBytes(tsa_->Record("response-" + std::to_string(n) + ".der"));
  }
  // Call: an exported function with a text in and a text out; its number (which the last error
  // repeats) and the text.
  LONG Call(const char* name, const std::u16string& in, std::u16string* out) {
    Bstr text(in);
    BSTR result = nullptr;
    const LONG number = Fn<LONG(BSTR, BSTR*)>(name)(text.get(), &result);
    out->assign(result ? std::u16string(result, SysStringLen(result)) : u"");
    SysFreeString(result);
    EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), number) << name;
    return number;
  }
  LONG Sign(const std::u16string& message, std::u16string* signed_message) {
    Bstr text(message);
    BSTR result = nullptr;
    const LONG number = Fn<LONG(BSTR, BSTR*, LONG)>("SignW")(text.get(), &result, 1);
    signed_message->assign(result ? std::u16string(result, SysStringLen(result)) : u"");
    SysFreeString(result);
    return number;
  }
  // Save: `der` in the scratch folder as `name`.
  fs::path Save(const std::string& name, const Bytes& der) {
    EXPECT_TRUE(testing_support::WriteFileBytes(dir_ / name, der));
    return dir_ / name;
  }

  fs::path dir_;
  std::optional<tsa_testing::TsaResponderProcess> tsa_;
};

TEST_F(TimeStampKeyIdentifier, EveryTimeStampPathTakesEitherSignerIdentifier) {
  const std::u16string data = u"Data k razítku";
  struct Row {
    const char* what;
    const char* fault;  // the TSA's mode
    bool key_id;        // its tokens name the TSA by key identifier
    bool other_key_id;  // ... by one of no certificate: every path refuses them
  } rows[] = {
      {"signed again, naming the TSA by issuer and serial number", "resigned", false, false},
      {"signed again, naming the TSA by subject key identifier", "keyid", true, false},
      {"a subject key identifier that names no certificate", "keyid-unknown", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const LONG expected = row.other_key_id ? kSignerCertNotFound : 0;

    // A token over the text, then the token as the TSA sent it checked over the text.
    UseTsa(row.fault);
    std::u16string token;
    EXPECT_EQ(Call("TimeStampW", data, &token), expected) << "TimeStamp";
    const Bytes sent = TokenOf(LastResponse());
    const fs::path sent_file = Save("token.der", sent);
    EXPECT_EQ(OpensslVerifies(sent_file), !row.other_key_id);
    EXPECT_EQ(NamesTsaByKeyId(sent_file), row.key_id);
    if (!row.other_key_id) {
      EXPECT_EQ(DerOf(token), sent);
    }
    {
      Bstr t(Base64Of(sent)), d(data);
      EXPECT_EQ(Fn<LONG(BSTR, BSTR)>("VerifyTimeStampW")(t.get(), d.get()), expected)
          << "VerifyTimeStamp";
    }

    // A signature with its signature time stamp; for the last row the key-identifier row's,
    // with the sid of its token changed (the signature does not cover it).
    ASSERT_EQ(Fn<LONG(LONG)>("SetCfgSignW")(1), 0);
    std::u16string stamped;
    EXPECT_EQ(Sign(data, &stamped), expected) << "Sign with a signature time stamp";
    if (row.other_key_id) {
      UseTsa("keyid");
      ASSERT_EQ(Sign(data, &stamped), 0);
      Bytes der = DerOf(stamped);
      ASSERT_TRUE(WithOtherKeyId(&der));
      stamped = Base64Of(der);
      UseTsa(row.fault);
    }
    ASSERT_EQ(Fn<LONG(LONG)>("SetCfgSignW")(0), 0);
    EXPECT_TRUE(OpensslVerifies(Save("stamped.der", DerOf(stamped))));
    ASSERT_EQ(Fn<LONG(LONG)>("SetCfgVerifyW")(kVerifyCertChain | kVerifySignatureWithTimeStamp), 0);
    {
      Bstr m(stamped);
      EXPECT_EQ(Fn<LONG(BSTR)>("VerifyW")(m.get()), expected) << "Verify with the time stamp";
      // The signature time stamp is what failed, not the signature.
      if (row.other_key_id) {
        EXPECT_EQ(Fn<LONG()>("GetLastErrorInfoNumberW")(), kInfoSignatureTimeStamp);
      }
    }
    ASSERT_EQ(Fn<LONG(LONG)>("SetCfgVerifyW")(kVerifyCertChain), 0);

    // An archive stamp over the message, whose signature time stamp first gets the references
    // of its TSA's chain.
    ASSERT_EQ(Fn<LONG(LONG)>("SetCfgTimeStampW")(kTimeStampArchival | kTimeStampAddRefsToPrevious),
              0);
    std::u16string archived;
    EXPECT_EQ(Call("TimeStampW", stamped, &archived), expected) << "TimeStamp of a message";
    ASSERT_EQ(Fn<LONG(LONG)>("SetCfgTimeStampW")(0), 0);
    if (!row.other_key_id) {
      EXPECT_TRUE(OpensslVerifies(Save("archived.der", DerOf(archived))));
    }
  }
}

}  // namespace
