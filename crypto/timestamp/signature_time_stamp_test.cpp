// Time stamps inside signed messages, against the openssl tool: a signature by `openssl cms
// -sign`, tokens by `openssl ts -query/-reply` over the signature octets that `openssl
// asn1parse` finds, spliced in as the unsigned attribute; their reading, their check during
// verification, the validation of a signer's time stamps in time order and the TSA chain.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "asn1/asn_oids.h"
#include "crypto/certs/cert_selection.h"
#include "crypto/certs/cert_text_results.h"
#include "crypto/cms/signed_data_edit.h"
#include "crypto/cms/signed_message.h"
#include "crypto/cms/testing/cms_test_support.h"
#include "crypto/decode/verify_signed.h"
#include "crypto/engine/ccrypt_hash.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/timestamp/signature_time_stamp.h"
#include "crypto/timestamp/testing/prepared_tsa.h"
#include "crypto/timestamp/time_stamp_chain.h"
#include "crypto/timestamp/time_stamp_results.h"
#include "crypto/validation/chain_check.h"
#include "platform/crypt/cert_store.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_time.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/test_tsa.h"

namespace {

namespace fs = std::filesystem;
using cms_testing::ByteVector;
using cms_testing::Pki;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

std::vector<BYTE> FromHex(const std::string& hex) {
  std::vector<BYTE> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The TSAs of these tests, each a folder for `openssl ts -reply` (tests/fixtures/make-test-tsa).
enum class Tsa {
  kTrusted,    // the test PKI's tsa certificate, issued under its root
  kUntrusted,  // a self-signed TSA certificate that no store trusts
  kNoUsage,    // a certificate without the timeStamping usage
};

class SignatureTimeStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = state_.root() / "work";
    fs::create_directories(work_);
    Put(platform::crypt::kStoreRoot, "root-ca");
    Put(platform::crypt::kStoreCa, "intermediate-ca");
    MakeTsa("trusted", tsa_testing::TestPkiTsaSigner());
    MakeTsa("untrusted", {});  // also makes notsa.cert.pem beside its own certificate
    CCryptoContext& e = vardec::Engine();
    e.ReleaseAllLastCerts();
    e.CfgVerify = vdVerifyCertChain | vdVerifySignatureWithTimeStamp;
    e.CfgVerifyTimeStamp = vdVerifyTimeStampCertChain;
    e.CfgLastTimeStampNumber = vdLastTimeStampDataOrSignature;
  }
  void TearDown() override {
    CCryptoContext& e = vardec::Engine();
    e.CfgVerify = 1;
    e.CfgVerifyTimeStamp = 1;
    e.CfgLastTimeStampNumber = 0;
    e.ReleaseAllLastCerts();
  }

  static void Put(const char* store, const std::string& name) {
    ASSERT_TRUE(platform::crypt::CertStore::OpenSystem(store)->AddCertificate(
        ReadFileBytes(Pki(name + ".cert.der")), platform::crypt::AddDisposition::kAlways));
  }
  void MakeTsa(const std::string& name, const std::vector<std::string>& signer) {
    const testing_support::ProcessResult made = testing_support::MakeTestTsa(work_ / name, signer);
    ASSERT_TRUE(made.ok()) << name << ": " << made.err;
  }

  // Signed: a message by `openssl cms -sign` over a short text, attached, SHA-256.
  ByteVector Signed() {
    WriteFileBytes(work_ / "data.txt", "Smlouva o dílo\n");
    EXPECT_TRUE(cms_testing::Openssl(
        {"cms", "-sign", "-binary", "-nodetach", "-md", "sha256", "-in",
         (work_ / "data.txt").string(), "-signer", Pki("sign.cert.pem").string(), "-inkey",
         Pki("sign.key.pem").string(), "-outform", "DER", "-out", (work_ / "msg.der").string()}));
    return ReadFileBytes(work_ / "msg.der");
  }
  // SignatureOctets: the value of the SignerInfo's signature as `openssl asn1parse` shows it:
  // the last element of a message without unsigned attributes.
  ByteVector SignatureOctets(const ByteVector& message) {
    WriteFileBytes(work_ / "parse.der", message);
    std::string listing;
    EXPECT_TRUE(cms_testing::Openssl(
        {"asn1parse", "-inform", "DER", "-in", (work_ / "parse.der").string()}, &listing));
    while (!listing.empty() && listing.back() == '\n') listing.pop_back();
    const std::string last = listing.substr(listing.rfind('\n') + 1);
    EXPECT_NE(last.find("OCTET STRING"), std::string::npos) << last;
    return FromHex(last.substr(last.rfind(':') + 1));
  }
  // TokenOver: a token of `tsa` over the SHA-256 of `data` (with a nonce and the certificate).
  ByteVector TokenOver(Tsa tsa, const ByteVector& data) {
    const fs::path in = work_ / "stamped.bin";
    WriteFileBytes(in, data);
    return TokenFor(tsa, {"-data", in.string()});
  }
  // TokenOverDigest: a token of `tsa` over the SHA-256 value `digest`.
  ByteVector TokenOverDigest(Tsa tsa, const ByteVector& digest) {
    std::string hex;
    for (BYTE b : digest) {
      static const char kDigits[] = "0123456789abcdef";
      hex += kDigits[b >> 4];
      hex += kDigits[b & 15];
    }
    return TokenFor(tsa, {"-digest", hex});
  }
  // TokenFor: a token of `tsa` for the query made with `input` (-data or -digest).
  ByteVector TokenFor(Tsa tsa, const std::vector<std::string>& input) {
    const fs::path query = work_ / "query.tsq", token = work_ / "token.der";
    std::vector<std::string> args = {"ts", "-query"};
    args.insert(args.end(), input.begin(), input.end());
    args.insert(args.end(), {"-sha256", "-cert", "-out", query.string()});
    EXPECT_TRUE(cms_testing::Openssl(args));
    const fs::path tsa_folder = work_ / (tsa == Tsa::kTrusted ? "trusted" : "untrusted");
    EXPECT_TRUE(cms_testing::Openssl({"ts", "-reply", "-config",
                                      (tsa_folder / "tsa.cnf").string(), "-queryfile",
                                      query.string(), "-token_out", "-out", token.string()}));
    if (tsa != Tsa::kNoUsage) return ReadFileBytes(token);
    // The openssl TSA refuses such a certificate: its TSTInfo signed again by `openssl cms`.
    const fs::path tst_info = work_ / "tst-info.der", resigned = work_ / "resigned.der";
    EXPECT_TRUE(cms_testing::Openssl({"cms", "-verify", "-noverify", "-inform", "DER", "-in",
                                      token.string(), "-out", tst_info.string()}));
    EXPECT_TRUE(cms_testing::Openssl(
        {"cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-econtent_type",
         "1.2.840.113549.1.9.16.1.4", "-signer", (tsa_folder / "notsa.cert.pem").string(),
         "-inkey", (tsa_folder / "notsa.key.pem").string(), "-in", tst_info.string(), "-out",
         resigned.string()}));
    return ReadFileBytes(resigned);
  }
  // GenTime: the token's time as `openssl ts -reply -text` prints it.
  std::string GenTimeText(const ByteVector& token) {
    const fs::path path = work_ / "print.der";
    WriteFileBytes(path, token);
    std::string text;
    EXPECT_TRUE(cms_testing::Openssl(
        {"ts", "-reply", "-in", path.string(), "-token_in", "-text"}, &text));
    const size_t at = text.find("Time stamp: ");
    return at == std::string::npos ? "" : text.substr(at + 12, text.find('\n', at) - at - 12);
  }
  // WithUnsigned: `message` with these attributes as its signer's unsigned attributes.
  static ByteVector WithUnsigned(const ByteVector& message, const std::vector<ByteVector>& attrs) {
    DWORD error = 0;
    std::unique_ptr<vardec::cms::SignedMessage> parsed =
        vardec::cms::SignedMessage::Parse(message, &error);
    EXPECT_TRUE(parsed) << error;
    ByteVector out;
    if (parsed) {
      EXPECT_TRUE(vardec::cms::ReplaceUnsignedAttrList(*parsed, 0, attrs, &out));
    }
    return out;
  }
  static ByteVector StampAttr(const ByteVector& token) {
    return cms_testing::AttributeOf(kAsnOidSignatureTimeStamp, token);
  }
  // Verify: VerifySignedMessage on the attached message, as the decode core runs it.
  static LONG Verify(const ByteVector& message, LONG* info) {
    CCryptoContext& e = vardec::Engine();
    e.ReleaseAllLastCerts();
    GetSystemTimeAsFileTime(&e.validationTime);
    e.operationTime = e.validationTime;
    bool early = true;
    SetLastError(0);
    return vardec::decode::VerifySignedMessage(e, vdSign, message.data(),
                                               static_cast<DWORD>(message.size()), info, &early);
  }

  testing_support::ScopedUserState state_;
  fs::path work_;
};

TEST_F(SignatureTimeStampTest, SignatureOctetsFoundByTheToolAreOurLayers) {
  // The oracle and the layer that the check reads agree on what is stamped.
  const ByteVector message = Signed();
  DWORD error = 0;
  auto parsed = vardec::cms::SignedMessage::Parse(message, &error);
  ASSERT_TRUE(parsed);
  const auto& signature = parsed->Signer(0)->signature;
  EXPECT_EQ(ByteVector(signature.begin(), signature.end()), SignatureOctets(message));
  EXPECT_EQ(signature.size(), 256u);  // RSA 2048
}

TEST_F(SignatureTimeStampTest, VerificationChecksTheSignatureTimeStamp) {
  const ByteVector message = Signed();
  const ByteVector octets = SignatureOctets(message);
  const ByteVector good = TokenOver(Tsa::kTrusted, octets);
  ByteVector other_octets = octets;
  other_octets[0] ^= 1;
  struct Row {
    const char* comment;
    ByteVector token;  // empty: no signature time stamp
    LONG verify;
    LONG verify_time_stamp;
    LONG number;
    LONG info;
    bool certificate;  // the slot has the signer's certificate afterwards
  } rows[] = {
      {"a token over the signature octets", good, 17, 1, 0, 0, true},
      {"the same, chain and revocation of the signer not asked", good, 16, 0, 0, 0, true},
      {"a token over other octets", TokenOver(Tsa::kTrusted, other_octets), 17, 1, 7005, 1512,
       false},
      {"no signature time stamp", {}, 17, 1, 1042, 1511, false},
      {"no time stamp asked for, none there", {}, 1, 1, 0, 0, true},
      {"a TSA whose issuer nobody trusts", TokenOver(Tsa::kUntrusted, octets), 17, 1, 1007, 1512,
       false},
      {"the same when the TSA's chain is not asked for", TokenOver(Tsa::kUntrusted, octets), 17, 0,
       0, 0, true},
      // Archival verification leaves the TSA's chain to the archive validation, which then
      // finds no archive time stamp.
      {"archival: the TSA's chain skipped", TokenOver(Tsa::kUntrusted, octets), 513, 1, 1047,
       1511, false},
      {"a TSA certificate without the timeStamping usage", TokenOver(Tsa::kNoUsage, octets), 17,
       0, 7008, 1512, false},
  };
  CCryptoContext& e = vardec::Engine();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    const ByteVector stamped =
        row.token.empty() ? message : WithUnsigned(message, {StampAttr(row.token)});
    // The splice keeps a message that the openssl tool verifies.
    EXPECT_TRUE(cms_testing::OpensslCmsVerify(work_, stamped));
    e.CfgVerify = row.verify;
    e.CfgVerifyTimeStamp = row.verify_time_stamp;
    LONG info = -1;
    EXPECT_EQ(Verify(stamped, &info), row.number);
    EXPECT_EQ(info, row.info);
    EXPECT_EQ(static_cast<bool>(e.signatureSlots[0].signingCert), row.certificate);
    // The token stays in the slot whatever its check found, and its time is reported.
    std::u16string generalized;
    EXPECT_EQ(vardec::timestamp::LastTimeStampTimeGeneralized(&generalized),
              row.token.empty() ? 7001 : 0);
  }
}

TEST_F(SignatureTimeStampTest, TheStampsTimeJudgesTheSignerAndIsReported) {
  const ByteVector message = Signed();
  const ByteVector token = TokenOver(Tsa::kTrusted, SignatureOctets(message));
  LONG info = -1;
  ASSERT_EQ(Verify(WithUnsigned(message, {StampAttr(token)}), &info), 0);
  CCryptoContext& e = vardec::Engine();
  // "Time stamp: Dec 16 03:11:36.743 2026 GMT" holds the time of the UTC getter.
  std::u16string utc;
  ASSERT_EQ(vardec::timestamp::LastTimeStampTimeUTC(&utc), 0);
  const std::string printed = GenTimeText(token);
  EXPECT_NE(printed.find(Narrow(utc).substr(11, 8)), std::string::npos) << printed;
  // The signer's certificate was judged at the stamp's time.
  FILETIME stamped{};
  ASSERT_TRUE(e.signatureSlots[0].signatureTimeStamp.GenerationTime(&stamped));
  EXPECT_EQ(e.validationTime.dwLowDateTime, stamped.dwLowDateTime);
  EXPECT_EQ(e.validationTime.dwHighDateTime, stamped.dwHighDateTime);
  // The TSA certificate is the test PKI's, as openssl reads it.
  std::u16string serial;
  EXPECT_EQ(vardec::certs::GetCertSerialHex(e, vardec::timestamp::CurrentTsaCert(e), &serial,
                                            vdCertTimeStampSignature),
            0);
  EXPECT_EQ(Narrow(serial), "3004");
  // Its chain through the member: now, by CfgVerifyTimeStamp.
  EXPECT_EQ(vardec::validation::VerifyCertificateChain(e, vdCertTimeStampSignature), 0);
  e.CfgLastTimeStampNumber = vdLastTimeStampArchival;  // no archive time stamp: no certificate
  EXPECT_EQ(vardec::validation::VerifyCertificateChain(e, vdCertTimeStampSignature), 3011);
  EXPECT_EQ(vardec::certs::ShowLastCertTimeStampSignature(e), 3030);
}

TEST_F(SignatureTimeStampTest, VerifyCertificateChainJudgesTheTsaCertificate) {
  const ByteVector message = Signed();
  const ByteVector octets = SignatureOctets(message);
  struct Row {
    const char* comment;
    Tsa tsa;
    LONG number;
  } rows[] = {
      {"issued under the trusted root", Tsa::kTrusted, 0},
      {"self-signed, trusted by nobody", Tsa::kUntrusted, 1007},
  };
  CCryptoContext& e = vardec::Engine();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    e.CfgVerifyTimeStamp = 0;  // the verification leaves the TSA's chain to the member
    LONG info = -1;
    ASSERT_EQ(Verify(WithUnsigned(message, {StampAttr(TokenOver(row.tsa, octets))}), &info), 0);
    e.CfgVerifyTimeStamp = vdVerifyTimeStampCertChain;
    EXPECT_EQ(vardec::validation::VerifyCertificateChain(e, vdCertTimeStampSignature), row.number);
    EXPECT_EQ(e.lastError.GetNumber(), row.number);
  }
  e.ReleaseAllLastCerts();
  EXPECT_EQ(vardec::validation::VerifyCertificateChain(e, vdCertTimeStampSignature), 3011);
}

TEST_F(SignatureTimeStampTest, TheTimeStampsOfASignerAreFoundInItsAttributes) {
  const ByteVector message = Signed();
  const ByteVector octets = SignatureOctets(message);
  const ByteVector earlier = TokenOver(Tsa::kTrusted, octets);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const ByteVector later = TokenOver(Tsa::kTrusted, octets);
  const ByteVector undecodable = cms_testing::Tlv(0x05, ByteVector{});
  const ByteVector other = cms_testing::AttributeOf("1.2.840.113549.1.9.16.2.21",
                                                    cms_testing::Tlv(0x30, ByteVector{}));
  auto archive = [](const ByteVector& token) {
    return cms_testing::AttributeOf(kAsnOidArchiveTimeStampV2, token);
  };
  struct Row {
    const char* comment;
    std::vector<ByteVector> attrs;
    int signature;  // 0 none, 1 earlier, 2 later
    int latest;     // the same
    LONG latest_index;
  } rows[] = {
      {"nothing", {}, 0, 0, -1},
      {"one signature time stamp", {other, StampAttr(earlier)}, 1, 1, 1},
      {"an undecodable value before a good one",
       {StampAttr(undecodable), StampAttr(later)}, 2, 2, 1},
      {"the first good signature time stamp, not the latest",
       {StampAttr(earlier), StampAttr(later)}, 1, 2, 1},
      {"a later archive time stamp", {StampAttr(earlier), archive(later)}, 1, 2, 1},
      {"an earlier archive time stamp after a later one", {StampAttr(later), archive(earlier)}, 2,
       2, 0},
      // Equal genTimes (a TSA of whole seconds): the attribute added later is the latest.
      {"equal times: the archive time stamp after the signature time stamp",
       {StampAttr(earlier), archive(earlier)}, 1, 1, 1},
      {"equal times: the last in attribute order", {archive(earlier), StampAttr(earlier)}, 1, 1,
       1},
      {"archive time stamps only", {archive(earlier)}, 0, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    const ByteVector bytes = row.attrs.empty() ? message : WithUnsigned(message, row.attrs);
    DWORD error = 0;
    auto parsed = vardec::cms::SignedMessage::Parse(bytes, &error);
    ASSERT_TRUE(parsed);
    auto token_of = [&](int which) {
      return which == 1 ? earlier : which == 2 ? later : ByteVector();
    };
    SetLastError(0x1234);
    std::unique_ptr<CTimeStamp> signature = vardec::timestamp::GetSignatureTimeStamp(*parsed, 0);
    EXPECT_EQ(GetLastError(), 0x1234u);
    const std::span<const BYTE> got =
        signature ? signature->Token() : std::span<const BYTE>();
    EXPECT_EQ(ByteVector(got.begin(), got.end()), token_of(row.signature));
    LONG index = -1;
    std::string type;
    std::unique_ptr<CTimeStamp> latest =
        vardec::timestamp::GetLatestTimeStamp(*parsed, 0, &index, &type);
    const std::span<const BYTE> best = latest ? latest->Token() : std::span<const BYTE>();
    EXPECT_EQ(ByteVector(best.begin(), best.end()), token_of(row.latest));
    EXPECT_EQ(index, row.latest_index);
    EXPECT_EQ(vardec::timestamp::GetSignatureTimeStamp(*parsed, 1), nullptr);  // no signer 1
  }
}

TEST_F(SignatureTimeStampTest, ArchiveTimeStampsAreCheckedAndValidatedInOrder) {
  const ByteVector message = Signed();
  const ByteVector signature_stamp = StampAttr(TokenOver(Tsa::kTrusted, SignatureOctets(message)));
  const ByteVector stamped = WithUnsigned(message, {signature_stamp});
  // The archive imprint that a stamp added now covers (the imprint itself is the hash object's,
  // tested on its own); the token over it is the openssl TSA's.
  DWORD error = 0;
  auto parsed = vardec::cms::SignedMessage::Parse(stamped, &error);
  ASSERT_TRUE(parsed);
  CCryptHash imprint;
  ASSERT_EQ(imprint.ComputeArchiveTimeStampImprintByNumber(6, parsed->parsed(), vdSign, 0, 0,
                                                           false, nullptr),
            0u);
  const ByteVector digest(imprint.HashValue(), imprint.HashValue() + imprint.HashValueLength());
  ByteVector other_digest = digest;
  other_digest[0] ^= 1;
  auto archive = [](const ByteVector& token) {
    return cms_testing::AttributeOf(kAsnOidArchiveTimeStampV2, token);
  };
  struct Row {
    const char* comment;
    ByteVector archive_attr;
    LONG number;
    LONG info;
    bool entry;  // the slot's archive list holds a decoded token
  } rows[] = {
      {"over the archive imprint", archive(TokenOverDigest(Tsa::kTrusted, digest)), 0, 0, true},
      {"over another imprint", archive(TokenOverDigest(Tsa::kTrusted, other_digest)), 7005, 1513,
       true},
      // The signature time stamp is judged at the archive stamp's time, the archive stamp now.
      {"its TSA trusted by nobody", archive(TokenOverDigest(Tsa::kUntrusted, digest)), 1007, 1513,
       true},
      {"a value that is no token", archive(cms_testing::Tlv(0x05, ByteVector{})), 32, 1513, false},
  };
  CCryptoContext& e = vardec::Engine();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    e.CfgVerify = vdVerifyCertChain | vdVerifySignatureArchival;
    e.CfgVerifyTimeStamp = vdVerifyTimeStampCertChain;
    const ByteVector both = WithUnsigned(message, {signature_stamp, row.archive_attr});
    EXPECT_TRUE(cms_testing::OpensslCmsVerify(work_, both));
    LONG info = -1;
    EXPECT_EQ(Verify(both, &info), row.number);
    EXPECT_EQ(info, row.info);
    const CSignatureSlot& slot = e.signatureSlots[0];
    ASSERT_EQ(slot.archivalTimeStamps.size(), 1u);
    EXPECT_EQ(static_cast<bool>(slot.archivalTimeStamps[0]), row.entry);
    // The archive time stamp is the current one with CfgLastTimeStampNumber 1.
    e.CfgLastTimeStampNumber = vdLastTimeStampArchival;
    std::u16string generalized;
    EXPECT_EQ(vardec::timestamp::LastTimeStampTimeGeneralized(&generalized),
              row.entry ? 0 : 7001);
    e.CfgLastTimeStampNumber = vdLastTimeStampDataOrSignature;
  }
}

// A signer's time stamps in time order: the tokens here are made one after another, so their
// times rise in the order made.
class TimeStampChainTest : public SignatureTimeStampTest {
 protected:
  // Stamp: a new object holding a token of `tsa`, its TSA certificate found by its check.
  std::unique_ptr<CTimeStamp> Stamp(Tsa tsa) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto stamp = std::make_unique<CTimeStamp>();
    EXPECT_EQ(stamp->TakeToken(TokenOver(tsa, {1, 2, 3})), 0);
    CCryptoContext& e = vardec::Engine();
    const LONG options = e.CfgVerifyTimeStamp;
    e.CfgVerifyTimeStamp = 0;
    LONG info = 0;
    EXPECT_EQ(stamp->VerifyTokenSignature(e, true, 0, &info), 0);
    e.CfgVerifyTimeStamp = options;
    return stamp;
  }
  // Generalized: the token's genTime in a form that sorts as time does (a TSA drops trailing
  // zeros of the fraction: "39.8Z" is earlier than "39.888Z" but sorts after it as text).
  static std::string Generalized(const OwnedTimeStamp& stamp) {
    const CAsnGeneralizedTime& t = AsTimeStamp(stamp.get())->TstInfo().genTime;
    std::string text(reinterpret_cast<const char*>(t.content), t.header.value);
    if (!text.empty() && text.back() == 'Z') text.pop_back();
    const std::size_t dot = text.find('.');
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    fraction.resize(9, '0');
    return text.substr(0, dot) + "." + fraction;
  }
};

TEST_F(TimeStampChainTest, ArchiveTimeStampsAreSortedAndEachIsJudged) {
  struct Row {
    const char* comment;
    LONG options;
    Tsa second_archive;  // the TSA of t2
    bool signature_stamp;
    bool empty_entry;
    LONG number;
    LONG info;
    LONG current_archival;
  } rows[] = {
      {"all trusted", vdVerifyTimeStampCertChain, Tsa::kTrusted, true, false, 0, 0, 0},
      {"t2's TSA untrusted", vdVerifyTimeStampCertChain, Tsa::kUntrusted, true, false, 1007, 1513,
       1},
      {"the dialog bit alone only sorts", vdVerifyTimeStampDlg, Tsa::kUntrusted, true, false, 0, 0,
       0},
      {"no signature time stamp", vdVerifyTimeStampCertChain, Tsa::kTrusted, false, false, 1042,
       0, 0},
      {"an archive entry that did not decode", vdVerifyTimeStampCertChain, Tsa::kTrusted, true,
       true, 1047, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    CCryptoContext& e = vardec::Engine();
    e.ReleaseAllLastCerts();
    e.CfgVerifyTimeStamp = row.options;
    CSignatureSlot& slot = e.CurrentSlot();
    if (row.signature_stamp) slot.signatureTimeStamp = OwnedTimeStamp(Stamp(Tsa::kTrusted));
    OwnedTimeStamp t1(Stamp(Tsa::kTrusted));
    OwnedTimeStamp t2(Stamp(row.second_archive));
    OwnedTimeStamp t3(Stamp(Tsa::kTrusted));
    const std::string times[] = {Generalized(t1), Generalized(t2), Generalized(t3)};
    ASSERT_LT(times[0], times[1]);
    ASSERT_LT(times[1], times[2]);
    slot.archivalTimeStamps.push_back(std::move(t3));
    slot.archivalTimeStamps.push_back(std::move(t1));
    slot.archivalTimeStamps.push_back(std::move(t2));
    if (row.empty_entry) slot.archivalTimeStamps.emplace_back();
    LONG info = 0;
    EXPECT_EQ(vardec::timestamp::ValidateTimeStampChain(e, slot, 0, &info), row.number);
    EXPECT_EQ(info, row.info);
    EXPECT_EQ(slot.currentArchival, row.current_archival);
    // The sorted order stays: an empty entry first, then t1, t2, t3.
    const size_t first = row.empty_entry ? 1 : 0;
    ASSERT_EQ(slot.archivalTimeStamps.size(), first + 3);
    if (row.empty_entry) {
      EXPECT_FALSE(slot.archivalTimeStamps[0]);
    }
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(Generalized(slot.archivalTimeStamps[first + k]), times[k]) << k;
    }
  }
}

}  // namespace
