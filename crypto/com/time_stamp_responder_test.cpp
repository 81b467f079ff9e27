// The module as a time-stamping authority, judged by the openssl tool: queries made by
// `openssl ts -query` answered through the COM members' operations and checked with
// `openssl ts -verify` and `openssl ts -reply -text`; refused and malformed queries.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "asn1/asn_timestamp.h"
#include "crypto/certs/default_certs.h"
#include "crypto/com/palvex_ops.h"
#include "crypto/engine/ccrypt_hash.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_enums.h"
#include "platform/com/variant.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/crypt/testing/test_signer.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessResult;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;
using testing_support::WriteFileBytes;

constexpr char kPolicy[] = "1.2.3.4.1";

std::string Field(const std::string& text, const std::string& name) {
  const size_t at = text.find(name);
  if (at == std::string::npos) return "";
  const size_t start = at + name.size();
  return text.substr(start, text.find('\n', start) - start);
}

class ResponderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallCryptHashForAsn(); }  // as the module does when loaded
  void SetUp() override {
    folder_ = state_.root() / "responder";
    fs::create_directories(folder_);
    CCryptoContext& e = vardec::Engine();
    e.CloseStores(kCloseMyStore | kCloseAddressBookStore);
    e.responder.reset();
    WriteFileBytes(folder_ / "data.txt", "Data k orazítkování\n");
  }
  void TearDown() override {
    CCryptoContext& e = vardec::Engine();
    e.responder.reset();
    e.SetCfgLanguageNumber(0);
    e.SetCfgSignatureHashAlgorithmNumber(4);
    e.SetCfgSigningCertificateHashAlgorithmNumber(4);
    e.CloseStores(kCloseMyStore | kCloseAddressBookStore);
  }
  // InstallTsa: the test PKI's TSA certificate with its key in "MY", set as the default.
  void InstallTsa() {
    crypt_testing::AddTestSignerToMy("tsa");
    auto cert = platform::crypt::CertContext::FromDer(
        ReadFileBytes(crypt_testing::TestPki() / "tsa.cert.der"));
    ASSERT_TRUE(cert);
    ASSERT_EQ(
        vardec::certs::SaveDefaultCert(vardec::Engine(), cert, vdCertTimeStampingAuthority, 0), 0);
  }
  static INT Init(SHORT signature_hash, SHORT cert_hash) {
    return vardec::face::CreateTimeStampRespInit(0, signature_hash, cert_hash);
  }
  // Query: `openssl ts -query` over data.txt with `args`, written to `name`.
  fs::path Query(const std::string& name, std::vector<std::string> args) {
    const fs::path path = folder_ / name;
    args.insert(args.begin(),
                {"openssl", "ts", "-query", "-data", (folder_ / "data.txt").string()});
    args.insert(args.end(), {"-out", path.string()});
    const ProcessResult made = RunProcess(args);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return path;
  }
  // Answer: CreateTimeStampResp for `request` (an exact-size byte array); the response bytes.
  static INT Answer(const std::vector<BYTE>& request, ULONGLONG serial, const char16_t* policy,
                    std::vector<BYTE>* response) {
    SAFEARRAY* in = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(request.size()));
    void* data = nullptr;
    SafeArrayAccessData(in, &data);
    if (!request.empty()) std::memcpy(data, request.data(), request.size());
    SafeArrayUnaccessData(in);
    BSTR text = SysAllocString(policy);
    SAFEARRAY* out = nullptr;
    const INT e = vardec::face::CreateTimeStampResp(in, serial, text, &out);
    response->clear();
    if (out != nullptr) {
      SafeArrayAccessData(out, &data);
      const BYTE* bytes = static_cast<const BYTE*>(data);
      response->assign(bytes, bytes + out->rgsabound[0].cElements);
      SafeArrayUnaccessData(out);
      SafeArrayDestroy(out);
    }
    SysFreeString(text);
    SafeArrayDestroy(in);
    return e;
  }
  // AnswerFile: Answer for the query file `query`; the response written beside it.
  fs::path AnswerFile(const fs::path& query, ULONGLONG serial, INT* result) {
    std::vector<BYTE> response;
    *result = Answer(ReadFileBytes(query), serial, u"1.2.3.4.1", &response);
    fs::path path = query;
    path.replace_extension(".tsr");
    WriteFileBytes(path, response);
    return path;
  }
  // Token: the token of the response file `response`, written beside it.
  fs::path Token(const fs::path& response) {
    fs::path path = response;
    path.replace_extension(".tst");
    const ProcessResult written = RunProcess(
        {"openssl", "ts", "-reply", "-in", response.string(), "-token_out", "-out", path.string()});
    EXPECT_EQ(written.exit_code, 0) << written.err;
    return path;
  }

  testing_support::ScopedUserState state_;
  fs::path folder_;
};

TEST_F(ResponderTest, AnswersPassOpensslVerification) {
  InstallTsa();
  const fs::path pki = crypt_testing::TestPki();
  struct Row {
    const char* name;
    std::vector<std::string> query;  // openssl ts -query options
    SHORT signature_hash, cert_hash;
    ULONGLONG serial;
    bool with_cert;       // the token carries the TSA's certificate
    const char* ess_name;  // the signing-certificate attribute of that hash
    const char* serial_text;  // as openssl prints it
  } rows[] = {
      {"sha256 with certificate, ESS v2", {"-sha256", "-cert", "-tspolicy", kPolicy}, 6, 6, 1,
       true, "id-smime-aa-signingCertificateV2", "0x01"},
      {"sha1 query without certificate, ESS v1 of SHA-1", {"-sha1", "-tspolicy", kPolicy}, 6, 4,
       0x80, false, "id-smime-aa-signingCertificate", "0x80"},
      {"sha512, no policy asked, largest serial", {"-sha512", "-cert"}, 8, 8,
       0xFFFFFFFFFFFFFFFFull, true, "id-smime-aa-signingCertificateV2", "0xFFFFFFFFFFFFFFFF"},
      {"no nonce", {"-sha256", "-cert", "-no_nonce"}, 6, 6, 7, true,
       "id-smime-aa-signingCertificateV2", "0x07"},
      // An imprint of an algorithm the module does not compute itself: 28 octets of SHA-224.
      {"sha224 imprint", {"-sha224", "-cert", "-tspolicy", kPolicy}, 6, 6, 2, true,
       "id-smime-aa-signingCertificateV2", "0x02"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(Init(row.signature_hash, row.cert_hash), 0);
    const fs::path query =
        Query(std::string("q").append(std::to_string(++n)).append(".tsq"), row.query);
    INT result = -1;
    const fs::path response = AnswerFile(query, row.serial, &result);
    ASSERT_EQ(result, 0);
    // Without the certificate in the token the verifier is given it.
    const std::string untrusted =
        row.with_cert ? (pki / "ca-chain.pem").string() : (pki / "tsa.cert.pem").string();
    std::vector<std::string> verify = {"openssl", "ts", "-verify", "-queryfile", query.string(), "-in",
                                       response.string(), "-CAfile",
                                       (pki / "root-ca.cert.pem").string(), "-untrusted",
                                       untrusted};
    if (!row.with_cert) {
      // The chain then needs the issuing CA as well.
      const fs::path both = folder_ / "tsa-and-chain.pem";
      WriteFileBytes(both,
                     RunProcess({"openssl", "x509", "-in", (pki / "tsa.cert.pem").string()}).out +
                         RunProcess({"openssl", "x509", "-in",
                                     (pki / "intermediate-ca.cert.pem").string()})
                             .out);
      verify.back() = both.string();
    }
    const ProcessResult verdict = RunProcess(verify);
    EXPECT_EQ(verdict.exit_code, 0) << verdict.out << verdict.err;
    const std::string reply =
        RunProcess({"openssl", "ts", "-reply", "-in", response.string(), "-text"}).out;
    EXPECT_EQ(Field(reply, "Status: "), "Granted.");
    EXPECT_EQ(Field(reply, "Serial number: "), row.serial_text);
    const std::string query_text =
        RunProcess({"openssl", "ts", "-query", "-in", query.string(), "-text"}).out;
    EXPECT_EQ(Field(reply, "Nonce: "), Field(query_text, "Nonce: ")) << reply;
    EXPECT_EQ(Field(reply, "Policy OID: "), "tsa_policy1");
    // The certificate only when asked for.
    const fs::path token = Token(response);
    const std::string certs = RunProcess({"openssl", "pkcs7", "-inform", "DER", "-in",
                                          token.string(), "-print_certs", "-noout"})
                                  .out;
    EXPECT_EQ(certs.find("Test") != std::string::npos ||
                  certs.find("subject") != std::string::npos,
              row.with_cert)
        << certs;
    // The signed attributes: the ESS attribute of the configured hash, no signingTime.
    const std::string oids = RunProcess({"openssl", "cms", "-cmsout", "-print", "-inform", "DER",
                                         "-in", token.string()})
                                 .out;
    EXPECT_NE(oids.find(std::string("object: ") + row.ess_name + " ("), std::string::npos)
        << oids;
    EXPECT_EQ(oids.find("signingTime"), std::string::npos) << oids;
    EXPECT_NE(oids.find("messageDigest"), std::string::npos);
  }
}

TEST_F(ResponderTest, RefusedQueriesGetRejectionsOpensslReads) {
  InstallTsa();
  ASSERT_EQ(Init(6, 6), 0);
  // A SHA-256 imprint of 20 octets: version 1, messageImprint { sha256, OCTET STRING (20) }.
  std::vector<BYTE> short_imprint = {0x30, 0x2C, 0x02, 0x01, 0x01, 0x30, 0x27, 0x30, 0x0D,
                                     0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04,
                                     0x02, 0x01, 0x05, 0x00, 0x04, 0x14};
  short_imprint.resize(short_imprint.size() + 20, 0xAB);
  // An imprint of an algorithm the module does not know (1.2.3.4).
  std::vector<BYTE> unknown_alg = {0x30, 0x1B, 0x02, 0x01, 0x01, 0x30, 0x16, 0x30, 0x07, 0x06,
                                   0x03, 0x2A, 0x03, 0x04, 0x05, 0x00, 0x04, 0x0B};
  unknown_alg.resize(unknown_alg.size() + 11, 0x01);
  const std::vector<BYTE> other_policy =
      ReadFileBytes(Query("other.tsq", {"-sha256", "-tspolicy", "1.2.3.4.5"}));
  struct Row {
    const char* name;
    std::vector<BYTE> request;
    const char* failure;  // the failure information as openssl prints it
  } rows[] = {
      {"another policy", other_policy, "the requested TSA policy is not supported by the TSA"},
      {"SHA-256 imprint of 20 octets", short_imprint, "the data submitted has the wrong format"},
      {"unknown hash algorithm", unknown_alg, "unrecognized or unsupported algorithm identifier"},
      {"not a request at all", {0x04, 0x02, 0x01, 0x02}, "the data submitted has the wrong format"},
      {"nothing", {}, "the data submitted has the wrong format"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<BYTE> response;
    ASSERT_EQ(Answer(row.request, 5, u"1.2.3.4.1", &response), 0);
    const fs::path path = folder_ / "rejected.tsr";
    WriteFileBytes(path, response);
    const ProcessResult printed =
        RunProcess({"openssl", "ts", "-reply", "-in", path.string(), "-text"});
    EXPECT_EQ(printed.exit_code, 0) << printed.out << printed.err;
    const std::string& reply = printed.out;
    EXPECT_EQ(Field(reply, "Status: "), "Rejected.") << reply;
    EXPECT_EQ(Field(reply, "Failure info: "), row.failure) << reply;
    EXPECT_NE(reply.find("TST info:\nNot included."), std::string::npos) << reply;
  }
}

TEST_F(ResponderTest, EveryTruncationOfAQueryIsRefusedWithoutHarm) {
  InstallTsa();
  ASSERT_EQ(Init(6, 6), 0);
  const std::vector<BYTE> query =
      ReadFileBytes(Query("full.tsq", {"-sha256", "-cert", "-tspolicy", kPolicy}));
  ASSERT_GT(query.size(), 40u);
  for (size_t n = 0; n < query.size(); ++n) {
    SCOPED_TRACE(n);
    std::vector<BYTE> cut(query.begin(), query.begin() + n);
    std::vector<BYTE> response;
    ASSERT_EQ(Answer(cut, 1, u"1.2.3.4.1", &response), 0);
    CAsnTimeStampResp read;
    ASSERT_EQ(read.DecodeAt(response.data(), response.size(), 1, 0), 0u);
    EXPECT_EQ(read.status.status.value, 2);
    ASSERT_NE(read.status.failInfo.data, nullptr);
    EXPECT_EQ(read.status.failInfo.index, 5);  // badDataFormat
  }
}

TEST_F(ResponderTest, MembersRefuseWhatTheyCannotAnswer) {
  const std::vector<BYTE> query =
      ReadFileBytes(Query("q.tsq", {"-sha256", "-tspolicy", kPolicy}));
  std::vector<BYTE> response;
  // No responder yet.
  EXPECT_EQ(Answer(query, 1, u"1.2.3.4.1", &response), 6);
  EXPECT_TRUE(response.empty());
  // No TSA certificate set.
  EXPECT_EQ(Init(6, 6), 3031);
  EXPECT_EQ(vardec::Engine().lastError.GetNumber(), 3031);
  EXPECT_EQ(Answer(query, 1, u"1.2.3.4.1", &response), 6);
  InstallTsa();
  // A hash the module cannot sign with: the responder stays unable to answer.
  EXPECT_EQ(Init(9, 6), 42);
  EXPECT_EQ(Answer(query, 1, u"1.2.3.4.1", &response), 6);
  // Once set up: the policy must be given.
  ASSERT_EQ(Init(6, 6), 0);
  EXPECT_EQ(Answer(query, 1, u"", &response), 30);
  EXPECT_EQ(vardec::Engine().lastError.GetNumber(), 30);
  EXPECT_EQ(Answer(query, 1, u"1.2.3.4.1", &response), 0);
  EXPECT_EQ(vardec::Engine().lastError.GetNumber(), 0);
  EXPECT_FALSE(response.empty());
  // The settings follow the set-up.
  ASSERT_EQ(vardec::face::CreateTimeStampRespInit(2, 8, 7), 0);
  EXPECT_EQ(vardec::Engine().CfgLanguageNumber, 2);
  EXPECT_EQ(vardec::Engine().CfgSignatureHashAlgorithmNumber, 8);
  EXPECT_EQ(vardec::Engine().CfgSigningCertificateHashAlgorithmNumber, 7);
  // The second set-up replaced the signatories: the token is signed with SHA-512 now.
  ASSERT_EQ(Answer(query, 2, u"1.2.3.4.1", &response), 0);
  const fs::path path = folder_ / "second.tsr";
  WriteFileBytes(path, response);
  const std::string printed = RunProcess({"openssl", "cms", "-cmsout", "-print", "-inform", "DER",
                                          "-in", Token(path).string()})
                                  .out;
  EXPECT_NE(printed.find("digestAlgorithms:\n        algorithm: sha512 "), std::string::npos)
      << printed;
}

}  // namespace
