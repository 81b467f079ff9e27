// The time-stamp structures against the openssl tool: requests it makes are read, requests we
// make are read by it, and its responses and tokens (made by a TSA of its own) are read here.
#include "asn1/asn_timestamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asn1/testing/asn_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_tsa.h"

namespace {

using asn_testing::Bytes;
using asn_testing::FromHex;
using testing_support::ProcessResult;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;

std::string Hex(const BYTE* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof(b), "%02X", p[i]);
    s += b;
  }
  return s;
}

// DigestLength: the responder's lookup, for the algorithms the rows use.
DWORD DigestLength(const char* oid, DWORD* length) {
  static const struct {
    const char* oid;
    DWORD length;
  } kLengths[] = {{"1.3.14.3.2.26", 20},          {"2.16.840.1.101.3.4.2.4", 28},
                  {"2.16.840.1.101.3.4.2.1", 32}, {"2.16.840.1.101.3.4.2.2", 48},
                  {"2.16.840.1.101.3.4.2.3", 64}};
  for (const auto& row : kLengths) {
    if (std::strcmp(row.oid, oid) == 0) {
      *length = row.length;
      return 0;
    }
  }
  return 42;
}

std::string Text(const CAsnGeneralizedTime& t) {
  return std::string(reinterpret_cast<const char*>(t.content), t.header.value);
}

class TimeStampAsnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    asn_testing::InstallTestHash();
    const ProcessResult tsa = testing_support::MakeTestTsa(dir_.path() / "tsa");
    ASSERT_TRUE(tsa.ok()) << tsa.err;
    ASSERT_TRUE(testing_support::WriteFileBytes(dir_ / "data.txt", "stamp"));
  }
  // Query: openssl's request over data.txt with `options`.
  Bytes Query(const std::string& options) {
    std::vector<std::string> argv = {"openssl", "ts", "-query", "-data", dir_ / "data.txt"};
    for (const std::string& word : asn_testing::Words(options)) argv.push_back(word);
    argv.insert(argv.end(), {"-out", dir_ / "q.der"});
    EXPECT_TRUE(RunProcess(argv).ok()) << options;
    return ReadFileBytes(dir_ / "q.der");
  }
  // Reply: openssl's response to q.der.
  Bytes Reply() {
    EXPECT_TRUE(RunProcess({"openssl", "ts", "-reply", "-config", dir_ / "tsa/tsa.cnf",
                            "-queryfile", dir_ / "q.der", "-out", dir_ / "r.der"})
                    .ok());
    return ReadFileBytes(dir_ / "r.der");
  }
  std::string ReplyText() {
    return RunProcess({"openssl", "ts", "-reply", "-in", dir_ / "r.der", "-text"}).out;
  }
  testing_support::ScratchFolder dir_;
};

TEST_F(TimeStampAsnTest, RequestsOfTheOpensslToolAreRead) {
  struct Row {
    const char* options;
    const char* policy;  // null: none
    bool nonce;
    bool cert_req;
  } rows[] = {
      {"-sha256 -cert -tspolicy 1.2.3.4.5", "1.2.3.4.5", true, true},
      {"-sha1", nullptr, true, false},                  // certReq left out (DER default)
      {"-sha512 -no_nonce", nullptr, false, false},     // ends after its imprint
      {"-sha384 -no_nonce -cert", nullptr, false, true},
      {"-sha224", nullptr, true, false},                // a digest the tool's TSA may stamp
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    const Bytes der = Query(row.options);
    CAsnTimeStampReq request;
    ASSERT_EQ(request.DecodeAt(der.data(), der.size(), 1, 0), 0u);
    EXPECT_EQ(request.version.value, 1);
    EXPECT_EQ(request.length, der.size());
    EXPECT_EQ(request.reqPolicy.text != nullptr, row.policy != nullptr);
    if (row.policy) {
      EXPECT_STREQ(request.reqPolicy.text.get(), row.policy);
    }
    EXPECT_EQ(request.nonce.content != nullptr, row.nonce);
    EXPECT_EQ(request.certReq.value, row.cert_req);
    EXPECT_EQ(request.Validate(row.policy ? row.policy : "9.9", DigestLength), 0u);
  }
}

TEST_F(TimeStampAsnTest, ValidateRefusesAnotherPolicyAndAShortImprint) {
  const Bytes der = Query("-sha256 -tspolicy 1.2.3.4.5");
  CAsnTimeStampReq request;
  ASSERT_EQ(request.DecodeAt(der.data(), der.size(), 1, 0), 0u);
  EXPECT_EQ(request.Validate("1.2.3.4.1", DigestLength), 7007u);
  // The same request claiming SHA-512 for its 32 octets.
  const Bytes sha256 = FromHex("06 09 60 86 48 01 65 03 04 02 01");
  const Bytes sha512 = FromHex("06 09 60 86 48 01 65 03 04 02 03");
  Bytes changed = der;
  auto at = std::search(changed.begin(), changed.end(), sha256.begin(), sha256.end());
  ASSERT_NE(at, changed.end());
  std::copy(sha512.begin(), sha512.end(), at);
  ASSERT_EQ(request.DecodeAt(changed.data(), changed.size(), 1, 0), 0u);
  EXPECT_EQ(request.Validate("1.2.3.4.5", DigestLength), 43u);
  // An algorithm the table does not know: the lookup's number.
  at = std::search(changed.begin(), changed.end(), sha512.begin(), sha512.end());
  ASSERT_NE(at, changed.end());
  at[sha512.size() - 1] = 0x7F;
  ASSERT_EQ(request.DecodeAt(changed.data(), changed.size(), 1, 0), 0u);
  EXPECT_EQ(request.Validate("1.2.3.4.5", DigestLength), 42u);
}

// A required member missing at the end of a member is that member's 41, and the request
// returns it as it is; a member that runs past the request is 32. The parts are cut out of
// the tool's requests.
TEST_F(TimeStampAsnTest, AnImprintWithoutItsHashIs41InARequestToo) {
  const Bytes plain = Query("-sha256 -no_nonce");
  // 30 L | 02 01 01 | 30 31 { 30 0D {sha256} | 04 20 {hash} }, every length in one octet.
  ASSERT_EQ(plain.size(), 56u);
  ASSERT_EQ(plain[5], 0x30);
  ASSERT_EQ(plain[7], 0x30);
  const Bytes version(plain.begin() + 2, plain.begin() + 5);
  const Bytes algorithm(plain.begin() + 7, plain.begin() + 7 + 2 + plain[8]);
  const Bytes with_nonce = Query("-sha256");
  ASSERT_GT(with_nonce.size(), plain.size());
  ASSERT_EQ(with_nonce[56], 0x02);
  const Bytes nonce(with_nonce.begin() + 56, with_nonce.end());
  const Bytes imprint_without_hash = asn_testing::Tlv(0x30, algorithm);
  // The imprint's header claiming one octet more than the request holds.
  Bytes overlong = imprint_without_hash;
  ++overlong[1];
  const struct Row {
    const char* why;
    Bytes der;
    bool whole_request;  // decoded as a TimeStampReq, else as a MessageImprint
    DWORD expected;
  } rows[] = {
      // The imprint alone, its algorithm the last member.
      {"an imprint without its hash", imprint_without_hash, false, 41},
      // The same imprint as the request's last member.
      {"a request ending in that imprint",
       asn_testing::Tlv(0x30, asn_testing::Concat({version, imprint_without_hash})), true, 41},
      // A nonce after it changes nothing: the imprint itself ends without its hash.
      {"that imprint followed by a nonce",
       asn_testing::Tlv(0x30, asn_testing::Concat({version, imprint_without_hash, nonce})), true,
       41},
      // A member is held to its parent's end.
      {"an imprint running past the request",
       asn_testing::Tlv(0x30, asn_testing::Concat({version, overlong})), true, 32},
      // The tool's own requests, with and without a nonce, still decode.
      {"the whole request without a nonce", plain, true, 0},
      {"the whole request with a nonce", with_nonce, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    SCOPED_TRACE(asn_testing::ToHex(row.der));
    // An exact-size heap copy, so that a read past the end is seen.
    const std::unique_ptr<BYTE[]> copy(new BYTE[row.der.size()]);
    std::memcpy(copy.get(), row.der.data(), row.der.size());
    if (row.whole_request) {
      CAsnTimeStampReq request;
      EXPECT_EQ(request.DecodeAt(copy.get(), row.der.size(), 1, 0), row.expected);
      if (row.expected != 0) {
        EXPECT_EQ(request.data, nullptr);
      }
    } else {
      CAsnMessageImprint imprint;
      EXPECT_EQ(imprint.DecodeAt(copy.get(), row.der.size(), 1, 0), row.expected);
    }
  }
}

TEST_F(TimeStampAsnTest, OurRequestIsWhatOpensslReads) {
  std::unique_ptr<IAsnHash> hash = NewAsnHash();
  ASSERT_TRUE(hash);
  const Bytes data = ReadFileBytes(dir_ / "data.txt");
  ASSERT_EQ(hash->ComputeByOid("2.16.840.1.101.3.4.2.1", data.data(), data.size()), 0u);
  CAsnTimeStampReq request;
  ASSERT_EQ(request.Encode(1, *hash, "1.2.3.4.5", true), 0u);
  ASSERT_TRUE(testing_support::WriteFileBytes(
      dir_ / "ours.der", Bytes(request.data, request.data + request.length)));
  const ProcessResult listing =
      RunProcess({"openssl", "ts", "-query", "-in", dir_ / "ours.der", "-text"});
  ASSERT_TRUE(listing.ok()) << listing.err;
  const std::string& text = listing.out;
  EXPECT_NE(text.find("Version: 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Hash Algorithm: sha256"), std::string::npos) << text;
  EXPECT_NE(text.find("Policy OID: 1.2.3.4.5"), std::string::npos) << text;
  EXPECT_NE(text.find("Certificate required: yes"), std::string::npos) << text;
  // A 16-octet positive nonce: openssl prints it without a sign, 32 hex digits.
  const size_t at = text.find("Nonce: 0x");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string nonce = text.substr(at + 9, text.find('\n', at) - at - 9);
  EXPECT_EQ(nonce.size(), 32u) << nonce;
  EXPECT_EQ(request.nonce.header.value, 16u);
  EXPECT_LT(request.nonce.content[0], 0x80);
  EXPECT_GE(request.nonce.content[0], 0x01);
  // Ours without a policy and with certReq FALSE still writes the BOOLEAN.
  ASSERT_EQ(request.Encode(1, *hash, nullptr, false), 0u);
  EXPECT_EQ(request.data[request.length - 3], 0x01);
  EXPECT_EQ(request.data[request.length - 1], 0x00);
  // An empty policy text cannot be encoded: 31 and an empty object.
  EXPECT_EQ(request.Encode(1, *hash, "", true), 31u);
  EXPECT_EQ(request.data, nullptr);
}

TEST_F(TimeStampAsnTest, ResponsesOfAnOpensslTsaAreRead) {
  Query("-sha256 -cert -tspolicy 1.2.3.4.5");
  const Bytes der = Reply();
  const std::string text = ReplyText();
  CAsnTimeStampResp response;
  ASSERT_EQ(response.DecodeAt(der.data(), der.size(), 1, 0), 0u);
  ASSERT_TRUE(response.Granted());
  const CAsnTSTInfo& info = response.timeStampToken.tstInfo;
  EXPECT_EQ(info.version.value, 1);
  EXPECT_STREQ(info.policy.text.get(), "1.2.3.4.5");
  EXPECT_STREQ(info.messageImprint.hashAlgorithm.algorithm.text.get(), "2.16.840.1.101.3.4.2.1");
  // serial 0x80 is 02 02 00 80
  EXPECT_EQ(Hex(info.serialNumber.content, info.serialNumber.header.value), "0080");
  EXPECT_NE(text.find("Serial number: 0x80"), std::string::npos) << text;
  // YYYYMMDDhhmmss[.f...]Z: openssl drops trailing zeros of the fraction.
  EXPECT_GE(Text(info.genTime).size(), 15u) << Text(info.genTime);
  EXPECT_EQ(Text(info.genTime).back(), 'Z');
  EXPECT_EQ(info.accuracy.seconds.value, 1);
  EXPECT_EQ(info.accuracy.millis.value, 500);
  EXPECT_EQ(info.accuracy.micros.value, 100);
  EXPECT_TRUE(info.ordering.value);
  ASSERT_NE(info.nonce.content, nullptr);
  const size_t at = text.find("Nonce: 0x");
  ASSERT_NE(at, std::string::npos);
  // openssl prints the value without the sign octet a positive INTEGER may start with.
  std::string ours = Hex(info.nonce.content, info.nonce.header.value);
  if (ours.rfind("00", 0) == 0) ours.erase(0, 2);
  EXPECT_EQ(text.substr(at + 9, ours.size()), ours);
  // The token alone, as openssl writes it, decodes to the same TSTInfo.
  ASSERT_TRUE(RunProcess({"openssl", "ts", "-reply", "-in", dir_ / "r.der", "-token_out", "-out",
                          dir_ / "t.der"})
                  .ok());
  const Bytes token_der = ReadFileBytes(dir_ / "t.der");
  CAsnTimeStampToken token;
  ASSERT_EQ(token.DecodeAt(token_der.data(), token_der.size(), 1, 0), 0u);
  EXPECT_EQ(token.length, token_der.size());
  EXPECT_EQ(Text(token.tstInfo.genTime), Text(info.genTime));
  EXPECT_EQ(response.timeStampToken.length, token_der.size());
}

TEST_F(TimeStampAsnTest, ARejectionCarriesNoTokenAndAMissingTokenIs41) {
  Query("-sha256 -tspolicy 1.2.3.9");  // a policy this TSA does not have
  const Bytes der = Reply();
  CAsnTimeStampResp response;
  ASSERT_EQ(response.DecodeAt(der.data(), der.size(), 1, 0), 0u);
  EXPECT_FALSE(response.Granted());
  EXPECT_EQ(response.status.status.value, 2);
  EXPECT_EQ(response.timeStampToken.data, nullptr);
  // 30 05 { 30 03 { 02 01 00 } }: granted, nothing after it.
  const Bytes granted_alone = FromHex("30 05 30 03 02 01 00");
  EXPECT_EQ(response.DecodeAt(granted_alone.data(), granted_alone.size(), 1, 0), 41u);
}

TEST_F(TimeStampAsnTest, TstInfoOptionalFieldsAndRequiredOnes) {
  // TSTInfo: version, policy 1.2, imprint {sha1, 20 octets}, serial 5, genTime.
  const Bytes imprint = FromHex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14"
                                "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13");
  const Bytes head = asn_testing::Concat(
      {FromHex("02 01 01 06 01 2A"), imprint, FromHex("02 01 05")});
  const Bytes time = asn_testing::Tlv(0x18, Bytes{'2', '0', '2', '4', '0', '1', '3', '1', '2', '3',
                                                   '5', '9', '5', '9', 'Z'});
  struct Row {
    const char* what;
    Bytes contents;
    DWORD result;
    bool nonce;
    bool ordering;
  } rows[] = {
      {"without genTime", head, 41, false, false},
      {"genTime last", asn_testing::Concat({head, time}), 0, false, false},
      {"nonce without ordering", asn_testing::Concat({head, time, FromHex("02 01 07")}), 0, true,
       false},
      {"ordering TRUE then nonce",
       asn_testing::Concat({head, time, FromHex("01 01 FF 02 01 07")}), 0, true, true},
      {"a broken accuracy counts as absent",
       asn_testing::Concat({head, time, FromHex("31 00 02 01 07")}), 0, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Bytes der = asn_testing::Tlv(0x30, row.contents);
    CAsnTSTInfo info;
    EXPECT_EQ(info.DecodeAt(der.data(), der.size(), 1, 0), row.result);
    if (row.result) continue;
    EXPECT_EQ(info.nonce.content != nullptr, row.nonce);
    EXPECT_EQ(info.ordering.value, row.ordering);
    EXPECT_EQ(Text(info.genTime), "20240131235959Z");
  }
}

// An absent certReq or ordering reads FALSE, its DEFAULT, from a new object too: a decode that
// does not clear first (flags 0) must not find a TRUE left from construction.
TEST_F(TimeStampAsnTest, AbsentCertReqAndOrderingReadFalseFromANewObject) {
  EXPECT_FALSE(CAsnTimeStampReq().certReq.value);
  EXPECT_FALSE(CAsnTSTInfo().ordering.value);
  struct Row {
    const char* options;
    bool cert_req;
  } requests[] = {
      {"-sha512 -no_nonce", false},        // ends after its imprint
      {"-sha256 -tspolicy 1.2.3.4", false},  // ends after its nonce
      {"-sha256 -cert", true},
  };
  for (const DWORD flags : {0u, 1u}) {
    for (const Row& row : requests) {
      SCOPED_TRACE(std::string(row.options) + " flags " + std::to_string(flags));
      const Bytes der = Query(row.options);
      CAsnTimeStampReq request;
      ASSERT_EQ(request.DecodeAt(der.data(), der.size(), flags, 0), 0u);
      EXPECT_EQ(request.certReq.value, row.cert_req);
    }
    // TSTInfos without ordering: version, policy 1.2, imprint {sha1}, serial 5, genTime, and
    // then nothing or a nonce.
    const Bytes imprint = FromHex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14"
                                  "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13");
    const Bytes head = asn_testing::Concat({FromHex("02 01 01 06 01 2A"), imprint,
                                            FromHex("02 01 05"),
                                            FromHex("18 0F 32 30 32 34 30 31 33 31 32 33 35 39 35 39 5A")});
    for (const Bytes& tail : {Bytes{}, FromHex("02 01 07")}) {
      const Bytes der = asn_testing::Tlv(0x30, asn_testing::Concat({head, tail}));
      CAsnTSTInfo info;
      ASSERT_EQ(info.DecodeAt(der.data(), der.size(), flags, 0), 0u);
      EXPECT_FALSE(info.ordering.value) << "flags " << flags << ", tail " << tail.size();
    }
  }
}

TEST_F(TimeStampAsnTest, EveryTruncationOfAResponseFailsCleanly) {
  Query("-sha256 -cert");
  const Bytes der = Reply();
  for (size_t n = 0; n < der.size(); ++n) {
    std::unique_ptr<BYTE[]> copy(new BYTE[n ? n : 1]);
    std::memcpy(copy.get(), der.data(), n);
    CAsnTimeStampResp response;
    const DWORD e = response.DecodeAt(copy.get(), n, 1, 0);
    ASSERT_TRUE(e == 32 || e == 41) << "length " << n << " gave " << e;
  }
}

// WrappingSigner: wraps the OCTET STRING it is given in the shape of a token, unsigned (the
// signature is the crypto module's part); it counts the calls.
class WrappingSigner final : public IAsnTokenSigner {
 public:
  DWORD SignTstInfo(const BYTE* octet_string, DWORD length, bool with_certificate,
                    std::vector<BYTE>* token) override {
    ++calls;
    asked_for_certificate = with_certificate;
    using asn_testing::Tlv;
    using asn_testing::Concat;
    const Bytes signed_data_oid = FromHex("06092A864886F70D010702");
    const Bytes tst_info_oid = FromHex("060B2A864886F70D0109100104");
    const Bytes econtent = Tlv(0xA0, Bytes(octet_string, octet_string + length));
    const Bytes signed_data = Tlv(0x30, Concat({FromHex("020103"), FromHex("3100"),
                                              Tlv(0x30, Concat({tst_info_oid, econtent})),
                                              FromHex("3100")}));
    const Bytes info = Tlv(0x30, Concat({signed_data_oid, Tlv(0xA0, signed_data)}));
    token->assign(info.begin(), info.end());
    return 0;
  }
  int calls = 0;
  bool asked_for_certificate = false;
};

TEST_F(TimeStampAsnTest, ResponderTstInfoRepeatsTheRequestByteForByte) {
  // version 1, imprint { sha256, 32 octets }, nonce with a leading zero octet, certReq TRUE.
  const Bytes request = FromHex(
      "303E020101302F300B0609608648016503040201042000112233445566778899AABBCCDDEEFF00112233445566"
      "778899AABBCCDDEEFF020500800000010101FF");
  CAsnTimeStampReq req;
  ASSERT_EQ(req.DecodeAt(request.data(), request.size(), 1, 0), 0u);
  WrappingSigner signer;
  CAsnTimeStampResp resp;
  ASSERT_EQ(resp.Encode(0, 1, "1.2.3.4.1", req, 0x8000000000000001ull, true, signer), 0u);
  EXPECT_EQ(signer.calls, 1);
  EXPECT_TRUE(signer.asked_for_certificate);
  ASSERT_TRUE(resp.Granted());
  const CAsnTSTInfo& info = resp.timeStampToken.tstInfo;
  EXPECT_EQ(Hex(info.messageImprint.data, info.messageImprint.length),
            Hex(req.messageImprint.data, req.messageImprint.length));
  EXPECT_EQ(Hex(info.nonce.data, info.nonce.length), "02050080000001");
  EXPECT_EQ(Hex(info.serialNumber.data, info.serialNumber.length), "0209008000000000000001");
  EXPECT_STREQ(info.policy.text.get(), "1.2.3.4.1");
  EXPECT_EQ(info.version.value, 1);
  // genTime now, in UTC, without accuracy or ordering.
  EXPECT_EQ(Text(info.genTime).back(), 'Z');
  EXPECT_EQ(info.accuracy.data, nullptr);
  // Every member points into the response's one buffer.
  EXPECT_GE(info.genTime.data, resp.data);
  EXPECT_LE(info.genTime.data + info.genTime.length, resp.data + resp.length);
}

TEST_F(TimeStampAsnTest, ResponderRejectionsCarryTheirFailureBit) {
  CAsnTimeStampReq req;
  struct Row {
    DWORD error;
    LONG bit;  // PKIFailureInfo (RFC 3161 2.4.2)
  } rows[] = {{32, 5}, {41, 5}, {43, 5}, {42, 0}, {7007, 15}, {2, 25}, {6, 25}, {31, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    WrappingSigner signer;
    CAsnTimeStampResp resp;
    ASSERT_EQ(resp.Encode(row.error, 1, "1.2.3.4.1", req, 1, true, signer), 0u);
    EXPECT_EQ(signer.calls, 0);  // nothing is signed for a refusal
    EXPECT_EQ(resp.status.status.value, 2);
    EXPECT_EQ(resp.status.failInfo.index, row.bit);
    EXPECT_EQ(resp.timeStampToken.data, nullptr);
  }
}

}  // namespace
