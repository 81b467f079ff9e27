// CAdES validation data in verification: messages signed by the openssl tool, given unsigned
// references and values through OpenSSL's own CMS API; each kind at most once and present as
// CfgVerify demands, values feeding chain building and the CRL search.
#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/objects.h>

#include <filesystem>
#include <string>
#include <vector>

#include "asn1/testing/asn_test_support.h"
#include "crypto/decode/verify_signed.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/sys/last_error.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;
using asn_testing::Tlv;
using crypt_testing::TestPki;
using testing_support::ReadFileBytes;

// OIDs of the four CAdES unsigned attributes that the tests add as text through OpenSSL.
constexpr char kCertificateRefs[] = "1.2.840.113549.1.9.16.2.21";
constexpr char kRevocationRefs[] = "1.2.840.113549.1.9.16.2.22";
constexpr char kCertificateValues[] = "1.2.840.113549.1.9.16.2.23";
constexpr char kRevocationValues[] = "1.2.840.113549.1.9.16.2.24";

// Reads one file from the test PKI directory.
Bytes Pki(const std::string& name) { return ReadFileBytes(TestPki() / name); }

// Joins elements that are already encoded and wraps them in a SEQUENCE (tag 0x30); Tlv writes the
// length.
Bytes SequenceOf(const std::vector<Bytes>& elements) {
  Bytes contents;
  for (const Bytes& e : elements) contents.insert(contents.end(), e.begin(), e.end());
  return Tlv(0x30, contents);
}

// CertificateValues ::= SEQUENCE OF Certificate
Bytes CertificateValues(const std::vector<std::string>& names) {
  std::vector<Bytes> certs;
  // Each name stands for the file "<name>.cert.der" in the test PKI.
  for (const std::string& n : names) certs.push_back(Pki(n + ".cert.der"));
  return SequenceOf(certs);
}

// RevocationValues ::= SEQUENCE { crlVals [0] SEQUENCE OF CertificateList }
Bytes RevocationValues(const std::vector<std::string>& names) {
  std::vector<Bytes> crls;
  for (const std::string& n : names) crls.push_back(Pki(n + ".crl.der"));
  // The [0] context tag (0xA0) marks crlVals inside the outer SEQUENCE.
  return Tlv(0x30, Tlv(0xA0, SequenceOf(crls)));
}

// References are only counted: any SEQUENCE stands for them.
const Bytes kSomeReferences = {0x30, 0x00};

// One unsigned attribute for Message to add to the first SignerInfo.
struct Unsigned {
  const char* oid;
  Bytes value;  // one DER value (a SEQUENCE)
};

class ValidationDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestPki();  // CRLs are dated when the PKI is made: before the engine's reference time
    // Each test works in its own temporary directory, and TearDown removes it.
    work_ = testing_support::MakeTempDir("nodrim-validation-");
    ASSERT_TRUE(testing_support::WriteFileBytes(work_ / "data.txt", "Žádost o platbu\n"));
    // Trust in "ROOT"; the intermediate only where the message's values put it.
    ASSERT_TRUE(platform::crypt::CertStore::OpenSystem(platform::crypt::kStoreRoot)
                    ->AddCertificate(Pki("root-ca.cert.der"),
                                     platform::crypt::AddDisposition::kAlways));
  }
  void TearDown() override { fs::remove_all(work_); }

  // Message: signed by `signer` with `openssl cms -sign` (its certificate left out when
  // `no_certs`), the unsigned attributes added to its SignerInfo by OpenSSL.
  Bytes Message(const char* signer, bool no_certs, const std::vector<Unsigned>& attrs) {
    // With -nodetach the signed data travels inside the message, and -binary stops the tool from
    // translating line endings.
    std::vector<std::string> argv = {"openssl", "cms", "-sign", "-binary", "-nodetach",
                                     "-in", (work_ / "data.txt").string(), "-outform", "DER",
                                     "-out", (work_ / "msg.der").string(), "-signer",
                                     (TestPki() / (std::string(signer) + ".cert.pem")).string(),
                                     "-inkey",
                                     (TestPki() / (std::string(signer) + ".key.pem")).string()};
    // With -nocerts the message leaves out the signer's certificate, so only certificate values
    // can supply it.
    if (no_certs) argv.push_back("-nocerts");
    const testing_support::ProcessResult signed_message = testing_support::RunProcess(argv);
    // EXPECT rather than ASSERT, because this helper returns a value; a failed run then shows up
    // as a decoding failure too.
    EXPECT_EQ(signed_message.exit_code, 0) << signed_message.err;
    const Bytes der = ReadFileBytes(work_ / "msg.der");
    const unsigned char* p = der.data();
    const platform::crypt::CmsContentInfoPtr cms(
        d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
    EXPECT_TRUE(cms);
    if (!cms) return {};
    // The tool signs with one signer, so SignerInfo 0 receives every attribute.
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
    for (const Unsigned& a : attrs) {
      // Each value is given as the DER of a SEQUENCE; the call returns 1 on success.
      EXPECT_EQ(CMS_unsigned_add1_attr_by_txt(si, a.oid, V_ASN1_SEQUENCE, a.value.data(),
                                              static_cast<int>(a.value.size())),
                1);
    }
    // The message is encoded again, so the added attributes are part of the bytes that get
    // verified.
    return platform::crypt::ToDer(i2d_CMS_ContentInfo, cms.get());
  }

  // CfgVerify is the option set that CollectValidationData reads, since the vdSign action does not
  // carry vdTimeStamp.
  static LONG Verify(CCryptoContext& engine, const Bytes& msg, LONG verify) {
    engine.CfgVerify = verify;
    LONG info = -1;
    bool early = false;
    // Cleared first, so an error left by an earlier row cannot leak into this verification.
    SetLastError(0);
    return vardec::decode::VerifySignedMessage(engine, vdSign, msg.data(),
                                               static_cast<DWORD>(msg.size()), &info, &early);
  }

  testing_support::ScopedUserState user_;
  fs::path work_;
};

constexpr LONG kRefs = vdVerifySignatureWithCompleteValidationDataReferences;
constexpr LONG kLong = vdVerifySignatureEXtendedLong;
constexpr LONG kChainAndCrl = vdVerifyCertChainAndRevocation;

// Each row signs a new message and verifies it with a fresh engine. Both the returned number and
// slot 0's error number must match the row's number.
TEST_F(ValidationDataTest, ValuesCompleteTheChainAndItsRevocation) {
  const Unsigned certs{kCertificateValues, CertificateValues({"sign", "intermediate-ca"})};
  const Unsigned revoked_certs{kCertificateValues,
                               CertificateValues({"revoked", "intermediate-ca"})};
  const Unsigned crls{kRevocationValues, RevocationValues({"intermediate-ca", "root-ca"})};
  // `number` is the expected result: 0 means the signature verified.
  struct Row {
    const char* comment;
    const char* signer;
    bool no_certs;
    std::vector<Unsigned> attrs;
    LONG verify;
    LONG number;
  } rows[] = {
      // The signer's certificate itself comes from the values: they are read before the lookup.
      {"signer and intermediate from the values, CRLs too", "sign", true, {certs, crls},
       kChainAndCrl | kLong, 0},
      {"the values' CRL revokes the signer", "revoked", false, {revoked_certs, crls},
       kChainAndCrl | kLong, 1004},
      {"a certificate the message also carries adds without error", "sign", false,
       {certs, crls}, kChainAndCrl | kLong, 0},
      {"certificate values without revocation values", "sign", false, {certs}, kLong, 1046},
      {"revocation values without certificate values", "sign", false, {crls}, kLong, 1045},
      // Not demanded: the values are passed over, so the certificate is nowhere.
      {"values not read unless demanded", "sign", true, {certs, crls}, kChainAndCrl, 4003},
      {"a second certificate values attribute", "sign", false, {certs, crls, certs}, kLong,
       1040},
      {"a second revocation values attribute", "sign", false, {certs, crls, crls}, kLong, 1041},
      {"a certificate value that is no certificate", "sign", false,
       {{kCertificateValues, SequenceOf({{0x05, 0x00}})}, crls}, kLong, 4004},
      {"a revocation value that is no CRL", "sign", false,
       {certs, {kRevocationValues, Tlv(0x30, Tlv(0xA0, SequenceOf({{0x05, 0x00}})))}}, kLong,
       4005},
      {"revocation values with OCSP values only", "sign", false,
       {certs, {kRevocationValues, Tlv(0x30, Tlv(0xA1, SequenceOf({})))}}, kLong, 32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    const Bytes msg = Message(row.signer, row.no_certs, row.attrs);
    CCryptoContext engine;
    EXPECT_EQ(Verify(engine, msg, row.verify), row.number);
    // Even a row that passes expects slot 0 to hold an error object, with number 0.
    ASSERT_TRUE(engine.signatureSlots[0].signatureError);
    EXPECT_EQ(engine.signatureSlots[0].signatureError->GetNumber(), row.number);
  }
}

// Only kRefs is demanded here, so the values and their repeats are never read.
TEST_F(ValidationDataTest, ReferencesAreCountedOncePerKind) {
  const Unsigned certificate_refs{kCertificateRefs, kSomeReferences};
  const Unsigned revocation_refs{kRevocationRefs, kSomeReferences};
  const Unsigned certs{kCertificateValues, CertificateValues({"sign"})};
  struct Row {
    const char* comment;
    std::vector<Unsigned> attrs;
    LONG number;
  } rows[] = {
      {"both references", {certificate_refs, revocation_refs}, 0},
      {"no certificate references", {revocation_refs}, 1043},
      {"no revocation references", {certificate_refs}, 1044},
      {"none at all", {}, 1043},
      {"certificate references twice", {certificate_refs, revocation_refs, certificate_refs},
       1038},
      {"revocation references twice", {revocation_refs, certificate_refs, revocation_refs}, 1039},
      // Values are not demanded, so their duplicate is never looked at.
      {"two certificate values beside the references",
       {certs, certificate_refs, certs, revocation_refs}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    const Bytes msg = Message("sign", false, row.attrs);
    CCryptoContext engine;
    // The same option set for every row: references demanded, values not.
    EXPECT_EQ(Verify(engine, msg, kRefs), row.number);
  }
}

// Values go into the slot's validation store. After the slot is released, a second verification on
// the same engine must give the same result as a fresh engine.
TEST_F(ValidationDataTest, ValuesOfOneVerificationNeverReachTheNext) {
  const Bytes with_values =
      Message("sign", false, {{kCertificateValues, CertificateValues({"intermediate-ca"})},
                              {kRevocationValues, RevocationValues({"intermediate-ca"})}});
  const Bytes without = Message("sign", false, {});
  CCryptoContext fresh;
  // Without the values no store holds the intermediate, so building the chain fails.
  const LONG alone = Verify(fresh, without, vdVerifyCertChain);
  EXPECT_NE(alone, 0);  // the intermediate is in no store

  CCryptoContext engine;
  ASSERT_EQ(Verify(engine, with_values, vdVerifyCertChain | kLong), 0);
  engine.signatureSlots[0].Release();  // as every decode operation does first
  EXPECT_EQ(Verify(engine, without, vdVerifyCertChain), alone);
}

// Archival demands neither references nor values. A message without archive time stamps stops at
// the missing-archive number, 1042.
TEST_F(ValidationDataTest, ArchivalNeverPassesWithoutItsTimeStamps) {
  const Bytes msg = Message("sign", false, {});
  CCryptoContext engine;
  EXPECT_EQ(Verify(engine, msg, vdVerifySignatureArchival), 1042);
}

}  // namespace
