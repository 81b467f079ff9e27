// Time stamps through the engine against a TSA of the openssl tool (testing/tsa_responder.py):
// our request as openssl reads it, our token passing `openssl ts -verify`, the getters against
// `openssl ts -reply -text`, every failure of the exchange with its number, and a given token
// checked against data.
#include <gtest/gtest.h>

#include <filesystem>

#include "crypto/create/create_operation.h"
#include "crypto/create/create_sign.h"
#include "crypto/decode/decode_core.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/timestamp/testing/prepared_tsa.h"
#include "crypto/timestamp/testing/tsa_responder_process.h"
#include "crypto/timestamp/testing/tsa_user_option.h"
#include "crypto/timestamp/time_stamp_results.h"
#include "platform/registry/registry.h"
#include "platform/text/code_page.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/test_tsa.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::ReadFileText;
using testing_support::RunProcess;
using testing_support::WriteFileBytes;
using tsa_testing::SetTsaUserOption;

namespace fs = std::filesystem;

using Responder = tsa_testing::TsaResponderProcess;

class TimeStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = state_.root() / "tsa-test";
    fs::create_directories(folder_);
    ASSERT_NO_FATAL_FAILURE(tsa_testing::PrepareTestTsa(folder_));
    CCryptoContext& e = vardec::Engine();
    ASSERT_EQ(e.SetCfgTimeStampHashAlgorithmNumber(6), 0);  // SHA-256
    ASSERT_EQ(e.SetCfgVerifyTimeStamp(0), 0);  // the TSA's certificate is its own root
    e.SetCfgCodePageNumber(1);
  }
  void TearDown() override {
    CCryptoContext& e = vardec::Engine();
    e.SetCfgTimeStampHashAlgorithmNumber(4);
    e.SetCfgVerifyTimeStamp(1);
    e.ReleaseAllLastCerts();
  }
  // TimeStamp: the TimeStamp member's work over `text` against `responder`.
  LONG TimeStamp(const Responder& responder, const std::u16string& text, std::string* token) {
    const std::string address = responder.Url();
    std::u16string url(address.begin(), address.end());
    SetTsaUserOption(u"TsaServer", url);
    BSTR input = SysAllocString(text.c_str());
    BSTR output = nullptr;
    const LONG e = vardec::create::RunCreateOperation(vardec::Engine(), input, &output, 0,
                                                      vdTimeStamp, 0, nullptr);
    if (output && token) token->assign(output, output + SysStringLen(output));
    SysFreeString(input);
    SysFreeString(output);
    return e;
  }
  std::u16string Getter(LONG (*getter)(std::u16string*), LONG expected = 0) {
    std::u16string text;
    EXPECT_EQ(getter(&text), expected);
    return text;
  }
  static std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
  std::string Field(const std::string& text, const std::string& name) {
    const size_t at = text.find(name);
    if (at == std::string::npos) return "";
    const size_t start = at + name.size();
    return text.substr(start, text.find('\n', start) - start);
  }

  testing_support::ScopedUserState state_;
  fs::path folder_;
};

TEST_F(TimeStampTest, TokenFromAnOpensslTsaIsCheckedAndReported) {
  Responder tsa(folder_, "none");
  ASSERT_GT(tsa.port(), 0);
  std::string base64;
  ASSERT_EQ(TimeStamp(tsa, u"Zpráva k razítku", &base64), 0);
  // Our request, as openssl reads it.
  const std::string query =
      RunProcess({"openssl", "ts", "-query", "-in", tsa.Record("request-1.der").string(), "-text"})
          .out;
  EXPECT_EQ(Field(query, "Version: "), "1");
  EXPECT_EQ(Field(query, "Hash Algorithm: "), "sha256");
  // openssl names 1.2.3.4.1 "tsa_policy1" in its default configuration.
  const std::string policy = Field(query, "Policy OID: ");
  EXPECT_TRUE(policy == testing_support::kTestTsaPolicy || policy == "tsa_policy1") << policy;
  EXPECT_EQ(Field(query, "Certificate required: "), "yes");
  EXPECT_EQ(Field(query, "Nonce: 0x").size(), 32u) << query;
  const std::string headers = ReadFileText(tsa.Record("request-1.headers"));
  EXPECT_NE(headers.find("POST /tsa HTTP/1.0"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Content-Type: application/timestamp-query"), std::string::npos);

  // The token we hand out passes openssl's check over the converted text (CP1250).
  const fs::path token = folder_ / "token.der";
  const ProcessResult der = RunProcess({"openssl", "base64", "-d"}, ProcessOptions{{}, base64});
  ASSERT_TRUE(der.ok()) << der.err;
  WriteFileBytes(token, der.out);
  WriteFileBytes(folder_ / "data.txt", "Zpr\xE1va k raz\xEDtku");
  const ProcessResult verified =
      RunProcess({"openssl", "ts", "-verify", "-token_in", "-in", token.string(), "-data",
                  (folder_ / "data.txt").string(), "-CAfile",
                  (folder_ / "tsa/tsa.cert.pem").string()});
  EXPECT_TRUE(verified.ok()) << verified.err;

  // The getters equal openssl's reading of the response.
  const std::string reply =
      RunProcess({"openssl", "ts", "-reply", "-in", tsa.Record("response-1.der").string(), "-text"})
          .out;
  using namespace vardec::timestamp;
  EXPECT_EQ(Narrow(Getter(LastTimeStampSN)), "80");  // serial 0x80: 02 02 00 80
  EXPECT_EQ(Field(reply, "Serial number: 0x"), "80");
  EXPECT_EQ(Narrow(Getter(LastTimeStampPolicy)), testing_support::kTestTsaPolicy);
  EXPECT_EQ(Field(reply, "Policy OID: "), policy);
  std::string nonce = Narrow(Getter(LastTimeStampNonce));
  if (nonce.rfind("00", 0) == 0) nonce.erase(0, 2);
  EXPECT_EQ(nonce, Field(reply, "Nonce: 0x"));
  EXPECT_EQ(Narrow(Getter(LastTimeStampNonce)), Field(query, "Nonce: 0x"));
  EXPECT_EQ(Narrow(Getter(LastTimeStampHashAlgorithmOID)), "2.16.840.1.101.3.4.2.1");
  EXPECT_EQ(Getter(LastTimeStampHashedMessage).size(), 16u * 5 - 1);  // 16 groups of four
  SHORT version = 0, number = 0;
  EXPECT_EQ(LastTimeStampVersion(&version), 0);
  EXPECT_EQ(version, 1);
  EXPECT_EQ(LastTimeStampSignatureHashAlgorithmNumber(&number), 0);
  EXPECT_EQ(number, 6);  // signer_digest sha256
  // "Time stamp: Dec 16 03:11:36.743 2026 GMT" against "2026-12-16 03:11:36,743".
  const std::string when = Field(reply, "Time stamp: ");
  const std::string utc = Narrow(Getter(LastTimeStampTimeUTC));
  const std::string generalized = Narrow(Getter(LastTimeStampTimeGeneralized));
  ASSERT_GE(generalized.size(), 15u);
  EXPECT_EQ(utc.substr(0, 19), generalized.substr(0, 4) + "-" + generalized.substr(4, 2) + "-" +
                                   generalized.substr(6, 2) + " " + generalized.substr(8, 2) +
                                   ":" + generalized.substr(10, 2) + ":" +
                                   generalized.substr(12, 2));
  EXPECT_NE(when.find(utc.substr(11, 8)), std::string::npos) << when << " / " << utc;
  if (utc.size() > 19) {
    EXPECT_NE(when.find("." + utc.substr(20)), std::string::npos) << when;
  }
  // Accuracy and ordering as the TSA wrote them.
  const CTimeStamp* stamp = CurrentTimeStamp(vardec::Engine());
  ASSERT_NE(stamp, nullptr);
  EXPECT_EQ(Field(reply, "Accuracy: "), "0x01 seconds, 0x01F4 millis, 0x64 micros");
  EXPECT_EQ(stamp->TstInfo().accuracy.seconds.value, 1);
  EXPECT_EQ(stamp->TstInfo().accuracy.millis.value, 500);
  EXPECT_EQ(stamp->TstInfo().accuracy.micros.value, 100);
  EXPECT_EQ(Field(reply, "Ordering: "), "yes");
  EXPECT_TRUE(stamp->TstInfo().ordering.value);
  // The TSA certificate is the token's signer.
  ASSERT_TRUE(stamp->tsaCert);
  EXPECT_STREQ(CurrentTsaCert(vardec::Engine()) ? "found" : "none", "found");
}

TEST_F(TimeStampTest, EveryFailureOfTheExchangeHasItsNumber) {
  struct Row {
    const char* fault;
    LONG number;
    LONG info;
  } rows[] = {
      {"404", 7500, 404},        // a status outside 200..299, the status as information
      {"no-length", 7500, 0},    // no Content-Length
      {"short", 7500, 0},        // fewer octets than Content-Length says
      {"other-data", 7005, 0},   // a token over other data
      {"other-nonce", 7006, 0},  // another nonce
      {"other-policy", 7007, 0}, // another policy
      {"reject", 7000, 0},       // a policy the TSA does not have: rejection
      {"no-eku", 7008, 0},       // signed by a certificate without timeStamping
      {"no-status-line", 7501, 0},  // the response bytes alone, no "HTTP/1.0 200" before them
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    Responder tsa(folder_, row.fault);
    ASSERT_GT(tsa.port(), 0);
    EXPECT_EQ(TimeStamp(tsa, u"data", nullptr), row.number);
    EXPECT_EQ(vardec::Engine().lastError.GetNumber(), row.number);
    EXPECT_EQ(vardec::Engine().lastError.GetInfo(), row.info);
  }
  // Nobody listening.
  SetTsaUserOption(u"TsaServer", u"http://127.0.0.1:9/tsa");
  BSTR input = SysAllocString(u"data");
  BSTR output = nullptr;
  EXPECT_EQ(vardec::create::RunCreateOperation(vardec::Engine(), input, &output, 0, vdTimeStamp, 0,
                                               nullptr),
            7500);
  SysFreeString(input);
  // Not an http(s) address.
  SetTsaUserOption(u"TsaServer", u"ftp://127.0.0.1/tsa");
  input = SysAllocString(u"data");
  EXPECT_EQ(vardec::create::RunCreateOperation(vardec::Engine(), input, &output, 0, vdTimeStamp, 0,
                                               nullptr),
            7002);
  SysFreeString(input);
  // A hash the module cannot compute: no request.
  ASSERT_EQ(vardec::Engine().SetCfgTimeStampHashAlgorithmNumber(5), 0);
  input = SysAllocString(u"data");
  EXPECT_EQ(vardec::create::RunCreateOperation(vardec::Engine(), input, &output, 0, vdTimeStamp, 0,
                                               nullptr),
            42);
  SysFreeString(input);
}

TEST_F(TimeStampTest, AGivenTokenIsCheckedAgainstItsData) {
  Responder tsa(folder_, "none");
  ASSERT_GT(tsa.port(), 0);
  std::string base64;
  ASSERT_EQ(TimeStamp(tsa, u"stamped", &base64), 0);
  vardec::Engine().ReleaseAllLastCerts();
  std::u16string token(base64.begin(), base64.end());
  struct Row {
    const char16_t* data;
    const char16_t* token;  // null: the token above
    LONG number;
  } rows[] = {
      {u"stamped", nullptr, 0},
      {u"other", nullptr, 7005},       // the token still becomes the current time stamp
      {u"stamped", u"MAMCAQA=", 32},   // no token: the decoder's number, no time stamp left
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.data, row.data + std::char_traits<char16_t>::length(row.data)));
    BSTR t = SysAllocString(row.token ? row.token : token.c_str());
    BSTR d = SysAllocString(row.data);
    INT ret = -1;
    EXPECT_EQ(vardec::decode::RunDecodeOperation(vardec::Engine(), t, vdTimeStamp, nullptr, d, 0,
                                                 nullptr, &ret),
              row.number);
    SysFreeString(t);
    SysFreeString(d);
    std::u16string utc;
    EXPECT_EQ(vardec::timestamp::LastTimeStampTimeUTC(&utc), row.number == 32 ? 7001 : 0);
  }
}

// Member: RunCreateOperation as the TimeStamp... member of `flags` runs it, against `responder`;
// *out the result text (or, for vdToFile, the output paths given in it).
LONG Member(const Responder& responder, DWORD flags, const std::string& input,
            const std::string& data, std::string* out) {
  const std::string address = responder.Url();
  SetTsaUserOption(u"TsaServer", std::u16string(address.begin(), address.end()));
  const std::u16string wide_input = platform::text::ToUtf16(input, CP_ACP);
  const std::u16string wide_data = platform::text::ToUtf16(data, CP_ACP);
  BSTR in = SysAllocStringLen(wide_input.data(), static_cast<UINT>(wide_input.size()));
  BSTR d = SysAllocStringLen(wide_data.data(), static_cast<UINT>(wide_data.size()));
  const std::u16string wide_out = platform::text::ToUtf16(*out, CP_ACP);
  BSTR result = (flags & vdToFileAction) ? SysAllocString(wide_out.c_str()) : nullptr;
  const LONG e = vardec::create::RunCreateOperation(vardec::Engine(), in, &result, 0, flags, 0, d);
  if (!(flags & vdToFileAction))
    *out = result ? platform::text::FromUtf16(std::u16string_view(result, SysStringLen(result)),
                                              CP_ACP)
                  : "";
  SysFreeString(result);
  SysFreeString(d);
  SysFreeString(in);
  return e;
}

std::string LastMessage() {
  const CCryptoContext& e = vardec::Engine();
  return std::string(reinterpret_cast<const char*>(e.lastMessage.get()), e.lastMessageLength);
}

// VerifyToken: `openssl ts -verify` of the token file `token` over the data file `data`.
void VerifyToken(const fs::path& token, const fs::path& data, const fs::path& tsa_cert) {
  const ProcessResult verdict =
      RunProcess({"openssl", "ts", "-verify", "-token_in", "-in", token.string(), "-data",
                  data.string(), "-CAfile", tsa_cert.string()});
  EXPECT_EQ(verdict.exit_code, 0) << verdict.out << verdict.err;
}

TEST_F(TimeStampTest, FileAndDetachedMembersStampTheirInput) {
  Responder tsa(folder_, "none");
  ASSERT_GT(tsa.port(), 0);
  const fs::path tsa_cert = folder_ / "tsa/tsa.cert.pem";
  const fs::path a = folder_ / "a.bin", b = folder_ / "b.bin";
  const fs::path d1 = folder_ / "d1.txt", d2 = folder_ / "d2.txt";
  const char binary[] = "first \0\x01 file";
  WriteFileBytes(a, std::string(binary, sizeof binary - 1));
  WriteFileBytes(b, "second file");
  WriteFileBytes(d1, "detached one");
  WriteFileBytes(d2, "detached two");
  const fs::path message = folder_ / "message.txt";
  WriteFileBytes(message, "Zpr\xE1va");  // the member's text in CP1250
  struct Row {
    const char* member;
    DWORD flags;
    std::string input;
    std::string data;       // the detached members' last argument
    fs::path stamped;       // what the token covers
    std::string detached;   // the last message afterwards (detached members)
  } rows[] = {
      {"TimeStampFile", 0x4000020, a.string(), "", a, ""},
      {"TimeStampFileToFile", 0x4400020, a.string(), "", a, ""},
      {"TimeStampDetached", 0x4000008, "Zpr\xE1va", "odd\xECl\xE9n\xE1 data", message,
       "odd\xECl\xE9n\xE1 data"},
      {"TimeStampToFileDetached", 0x4400008, "Zpr\xE1va", "odd\xECl\xE9n\xE1 data", message,
       "odd\xECl\xE9n\xE1 data"},
      {"TimeStampFileDetached", 0x4000028, b.string(), d1.string() + "|" + d2.string(), b,
       "detached onedetached two"},
      {"TimeStampFileToFileDetached", 0x4400028, b.string(), d1.string(), b, "detached one"},
  };
  vardec::Engine().CfgToFile = vdFileDer | vdOverwrite;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.member);
    const fs::path token = folder_ / (std::string(row.member) + ".tst");
    std::string out = token.string();
    ASSERT_EQ(Member(tsa, row.flags, row.input, row.data, &out), 0);
    if (!(row.flags & vdToFileAction)) {
      const ProcessResult der = RunProcess({"openssl", "base64", "-d"}, ProcessOptions{{}, out});
      ASSERT_TRUE(der.ok()) << der.err;
      WriteFileBytes(token, der.out);
    }
    VerifyToken(token, row.stamped, tsa_cert);
    if (row.flags & vdDetached) {
      EXPECT_EQ(LastMessage(), row.detached);
    }
  }
  vardec::Engine().CfgToFile = 4;
}

TEST_F(TimeStampTest, SeparateFilesTakeTheirDataFilesOneByOne) {
  Responder tsa(folder_, "none");
  ASSERT_GT(tsa.port(), 0);
  std::vector<fs::path> inputs, data, tokens;
  for (int i = 0; i < 3; ++i) {
    inputs.push_back(folder_ / ("in" + std::to_string(i)));
    data.push_back(folder_ / ("data" + std::to_string(i)));
    tokens.push_back(folder_ / ("in" + std::to_string(i) + ".tst"));
    WriteFileBytes(inputs.back(), "input " + std::to_string(i));
    WriteFileBytes(data.back(), "data " + std::to_string(i));
  }
  CCryptoContext& e = vardec::Engine();
  e.CfgToFile = vdFileDer | vdOverwrite;
  e.CfgFileSeparator = vdSeparateFileProcessing;
  const auto join = [](const std::vector<fs::path>& paths, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text.append(i ? "|" : "").append(paths[i].string());
    return text;
  };
  // Two input files with three data files: each result takes the next data file.
  std::string out = join(tokens, 2);
  ASSERT_EQ(Member(tsa, 0x4400028, join(inputs, 2), join(data, 3), &out), 0);
  for (int i = 0; i < 2; ++i) VerifyToken(tokens[i], inputs[i], folder_ / "tsa/tsa.cert.pem");
  EXPECT_EQ(LastMessage(), "data 1");
  // What the last operation left is not the next operation's data.
  out = tokens[2].string();
  ASSERT_EQ(Member(tsa, 0x4400028, inputs[2].string(), data[0].string(), &out), 0);
  EXPECT_EQ(LastMessage(), "data 0");
  e.CfgFileSeparator = 0;
  e.CfgToFile = 4;
}

TEST_F(TimeStampTest, DetachedMembersNeedTheirData) {
  Responder tsa(folder_, "none");
  ASSERT_GT(tsa.port(), 0);
  std::string out;
  EXPECT_EQ(Member(tsa, 0x4000008, "message", "", &out), 30);
  EXPECT_EQ(vardec::Engine().lastError.GetNumber(), 30);
  // A data file that is not there.
  EXPECT_EQ(Member(tsa, 0x4000028, (folder_ / "tsa/tsa.cnf").string(),
                   (folder_ / "missing").string(), &out),
            14);
}

// ExtendStub: a CAdES step that records the message it is given and appends one octet.
std::string g_extended_input;
LONG ExtendStub(CCryptoContext&, std::vector<BYTE>* message, DWORD, LONG options, LONG*) {
  g_extended_input.assign(message->begin(), message->end());
  message->push_back(static_cast<BYTE>(options));
  return 0;
}

TEST_F(TimeStampTest, OtherCfgTimeStampExtendsTheGivenSignedMessage) {
  CCryptoContext& e = vardec::Engine();
  auto& steps = vardec::CadesSteps();
  const vardec::CadesStep installed = steps.Find(vardec::kCadesStepKey);
  steps.Add(vardec::kCadesStepKey, &ExtendStub);
  ASSERT_EQ(e.SetCfgTimeStamp(vdCreateTimeStampSignatureWithTimeStamp), 0);
  Responder tsa(folder_, "none");  // never asked: no token over the input is made
  ASSERT_GT(tsa.port(), 0);
  const std::string signed_message("\x30\x03\x02\x01\x05", 5);
  // The text form: the Base64 of a signed message, the result its extension in Base64.
  const ProcessResult encoded =
      RunProcess({"openssl", "base64"}, ProcessOptions{{}, signed_message});
  ASSERT_TRUE(encoded.ok()) << encoded.err;
  const std::string base64 = encoded.out;
  std::string out;
  EXPECT_EQ(Member(tsa, 0x4000000, base64, "", &out), 0);
  EXPECT_EQ(g_extended_input, signed_message);
  EXPECT_EQ(RunProcess({"openssl", "base64", "-d"}, ProcessOptions{{}, out}).out,
            signed_message + "\x01");
  EXPECT_FALSE(fs::exists(tsa.Record("request-1.der")));
  // DER files to DER files: taken and written as they are.
  const fs::path in = folder_ / "signed.p7s", to = folder_ / "extended.p7s";
  WriteFileBytes(in, signed_message);
  e.CfgToFile = vdFileDer | vdOverwrite;
  out = to.string();
  EXPECT_EQ(Member(tsa, 0x4400020, in.string(), "", &out), 0);
  EXPECT_EQ(ReadFileText(to), signed_message + "\x01");
  e.CfgToFile = 4;
  // Without a CAdES step the attributes cannot be added.
  steps.Remove(vardec::kCadesStepKey);
  EXPECT_EQ(Member(tsa, 0x4000000, base64, "", &out), 6);
  if (installed) steps.Add(vardec::kCadesStepKey, installed);
  ASSERT_EQ(e.SetCfgTimeStamp(vdCreateTimeStamp), 0);
}

}  // namespace
