// Signature and archive time stamps added to a message of `openssl cms -sign`, checked by the
// openssl tool alone: the message still verifies, each token verifies with `openssl ts -verify
// -digest` over the spans cut at `openssl asn1parse` offsets, the references and values equal
// DER assembled from `openssl dgst` of the test PKI's files, and openssl's own bytes stay.
#include "crypto/cades/cades_attributes.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "asn1/testing/asn_test_support.h"
#include "crypto/cms/signed_data_edit.h"
#include "crypto/cms/signed_message.h"
#include "crypto/create/create_operation.h"
#include "crypto/create_shared/data_blob.h"
#include "crypto/decode/verify_signed.h"
#include "crypto/engine/ccrypt_hash.h"
#include "crypto/timestamp/testing/prepared_tsa.h"
#include "crypto/timestamp/testing/tsa_responder_process.h"
#include "crypto/timestamp/testing/tsa_user_option.h"
#include "crypto/timestamp/time_stamp.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/library_context.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/private_key.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/registry/registry.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_time.h"
#include "platform/text/code_page.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_tsa.h"

namespace {

using tsa_testing::SetTsaUserOption;

namespace fs = std::filesystem;
using asn_testing::Bytes;
using asn_testing::Concat;
using asn_testing::ParsedNode;
using asn_testing::Tlv;
using testing_support::ProcessResult;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;
using testing_support::WriteFileBytes;

// Sha256Hex: the SHA-256 of the file `path` in lower-case hex, by `openssl dgst`; empty when
// the tool fails.
std::string Sha256Hex(const std::string& path) {
  const ProcessResult digest = RunProcess({"openssl", "dgst", "-sha256", "-r", path});
  if (!digest.ok()) return "";
  return digest.out.substr(0, 64);
}

// OpensslAccepts: whether the openssl tool, run with `args`, exits 0 (its complaints in the
// failure message of the caller's check).
::testing::AssertionResult OpensslAccepts(std::vector<std::string> args) {
  args.insert(args.begin(), "openssl");
  const ProcessResult run = RunProcess(args);
  if (run.ok()) return ::testing::AssertionSuccess();
  std::string line;
  for (const std::string& arg : args) line += (line.empty() ? "" : " ") + arg;
  return ::testing::AssertionFailure() << line << ": exit " << run.exit_code << ", " << run.err;
}

// The parts of a signed message by asn1parse: the imprint's fixed spans and each unsigned
// attribute of its one signer.
struct Parts {
  Bytes fixed;      // encapContentInfo, certificates, the signer from version to signature
  Bytes signature;  // the signature value's octets
  std::vector<Bytes> attributes;
};

Parts Cut(const std::string& path) {
  const Bytes der = ReadFileBytes(path);
  const std::vector<ParsedNode> nodes = asn_testing::Asn1Parse(path);
  auto whole = [&der](const ParsedNode& n) {
    return Bytes(der.begin() + n.offset, der.begin() + n.offset + n.total());
  };
  Parts p;
  size_t signer_begin = 0, signer_end = 0, next_attribute = 0;
  // signerInfos is SignedData's last element; its one SignerInfo starts with the version.
  for (size_t i = 0; i + 2 < nodes.size(); ++i)
    if (nodes[i].depth == 3 && nodes[i].tag == "SET") signer_begin = nodes[i + 2].offset;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const ParsedNode& n = nodes[i];
    if (n.depth == 3 && (n.tag == "SEQUENCE" || n.tag == "cont [ 0 ]"))
      p.fixed = Concat({p.fixed, whole(n)});
    if (signer_begin && n.offset > signer_begin && !signer_end && n.depth == 5 &&
        n.tag == "OCTET STRING") {
      signer_end = n.offset + n.total();
      p.signature = Bytes(der.begin() + n.offset + n.header_length, der.begin() + signer_end);
      next_attribute = signer_end;
    }
    // Attributes follow one another; what asn1parse shows inside a token is skipped.
    if (signer_end && n.depth == 6 && n.offset >= next_attribute) {
      p.attributes.push_back(whole(n));
      next_attribute = n.offset + n.total();
    }
  }
  p.fixed = Concat({p.fixed, Bytes(der.begin() + signer_begin, der.begin() + signer_end)});
  return p;
}

class CadesAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = state_.root() / "cades";
    fs::create_directories(dir_);
    ASSERT_NO_FATAL_FAILURE(tsa_testing::PrepareTestTsa(dir_, TsaIdentity()));
    tsa_.emplace(dir_, tsa_testing::ResponderOptions("none", "none", {}, FrozenClock()));
    ASSERT_NE(tsa_->port(), 0);
    SetTsaUserOption(u"TsaServer", tsa_->Url());
    InstallCryptHashForAsn();  // as the module does when it is loaded
    CCryptoContext& e = vardec::Engine();
    e.CloseStores(kCloseMyStore | kCloseAddressBookStore);  // this test's user state
    ASSERT_EQ(e.SetCfgTimeStampHashAlgorithmNumber(6), 0);
    ASSERT_EQ(e.SetCfgVerifyTimeStamp(0), 0);  // the TSA's certificate is its own root

    asn_testing::MakeCertificate(signer_);
    WriteFileBytes(signer_ / "data.txt", "CAdES\n");
    ASSERT_TRUE(OpensslAccepts({"cms", "-sign", "-binary", "-nodetach", "-md", "sha256", "-in",
                                signer_ / "data.txt", "-signer", signer_ / "cert.pem", "-inkey",
                                signer_ / "key.pem", "-outform", "DER", "-out",
                                signer_ / "signed.der"}));
  }
  void TearDown() override {
    tsa_.reset();
    CCryptoContext& e = vardec::Engine();
    e.SetCfgTimeStampHashAlgorithmNumber(4);
    e.SetCfgVerifyTimeStamp(1);
    e.ReleaseAllLastCerts();
  }

  // TsaIdentity: the TSA's certificate, key and chain files for make-test-tsa; none gives it a
  // self-signed certificate of its own.
  virtual std::vector<std::string> TsaIdentity() const { return {}; }
  // FrozenClock: every token of the TSA with one genTime in whole seconds.
  virtual bool FrozenClock() const { return false; }
  // TsaTrust: the openssl ts -verify arguments that make the TSA's certificate trusted.
  virtual std::vector<std::string> TsaTrust() const {
    return {"-CAfile", (dir_ / "tsa/tsa.cert.pem").string()};
  }

  // TokenOf: attribute `attribute`'s one value, cut at the offsets asn1parse gives.
  Bytes TokenOf(const Bytes& attribute) {
    WriteFileBytes(signer_ / "attr.der", attribute);
    // Attribute ::= SEQUENCE { OID (13 octets here), SET { token } }: the token follows them.
    const std::vector<ParsedNode> nodes = asn_testing::Asn1Parse(signer_ / "attr.der");
    if (nodes.size() < 4) return {};
    const ParsedNode& token = nodes[3];
    return Bytes(attribute.begin() + token.offset,
                 attribute.begin() + token.offset + token.total());
  }

  // TokenVerifies: attribute `attribute`'s token (its one value) against the SHA-256 of `input`.
  bool TokenVerifies(const Bytes& attribute, const Bytes& input) {
    WriteFileBytes(signer_ / "input.bin", input);
    const Bytes token = TokenOf(attribute);
    if (token.empty()) return false;
    WriteFileBytes(signer_ / "token.der", token);
    const std::string digest = Sha256Hex(signer_ / "input.bin");
    if (digest.empty()) return false;
    std::vector<std::string> verify = {"openssl", "ts", "-verify", "-digest", digest,
                                       "-in", signer_ / "token.der", "-token_in"};
    for (const std::string& arg : TsaTrust()) verify.push_back(arg);
    return RunProcess(verify).ok();
  }

  LONG Extend(const Bytes& message, LONG options, Bytes* out, LONG* info = nullptr) {
    LONG ignored = 0;
    return vardec::cades::AddCadesAttributes(vardec::Engine(), message.data(),
                                             static_cast<DWORD>(message.size()), 0, options, out,
                                             info ? info : &ignored);
  }

  testing_support::ScopedUserState state_;
  fs::path dir_;
  testing_support::ScratchFolder signer_;
  std::optional<tsa_testing::TsaResponderProcess> tsa_;
};

TEST_F(CadesAttributesTest, SignatureAndTwoArchiveStampsVerifyWithOpenssl) {
  const Bytes original = ReadFileBytes(signer_ / "signed.der");
  Bytes extended;
  ASSERT_EQ(Extend(original, vdCreateSignatureWithTimeStamp | vdCreateSignatureArchival, &extended),
            0);
  WriteFileBytes(signer_ / "t.der", extended);
  EXPECT_TRUE(OpensslAccepts({"cms", "-verify", "-noverify", "-binary", "-inform", "DER", "-in",
                              signer_ / "t.der", "-out", "/dev/null"}));
  const Parts before = Cut(signer_ / "signed.der");
  const Parts after = Cut(signer_ / "t.der");
  EXPECT_EQ(after.fixed, before.fixed);  // openssl's bytes stay as they were
  ASSERT_EQ(after.attributes.size(), 2u);
  EXPECT_TRUE(TokenVerifies(after.attributes[0], after.signature));
  EXPECT_TRUE(TokenVerifies(after.attributes[1], Concat({after.fixed, after.attributes[0]})));

  // A second archive stamp a second later covers the first; both keep verifying.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Bytes again;
  ASSERT_EQ(Extend(extended, vdCreateSignatureArchival, &again), 0);
  WriteFileBytes(signer_ / "a2.der", again);
  const Parts twice = Cut(signer_ / "a2.der");
  ASSERT_EQ(twice.attributes.size(), 3u);
  EXPECT_EQ(twice.attributes[0], after.attributes[0]);
  EXPECT_EQ(twice.attributes[1], after.attributes[1]);
  EXPECT_TRUE(TokenVerifies(twice.attributes[1], Concat({twice.fixed, twice.attributes[0]})));
  EXPECT_TRUE(TokenVerifies(twice.attributes[2],
                            Concat({twice.fixed, twice.attributes[0], twice.attributes[1]})));
  EXPECT_EQ(vardec::Engine().signatureSlots.at(0).archivalTimeStamps.size(), 2u);
  vardec::cades::ReleaseArchivalTimeStamps(vardec::Engine().signatureSlots.at(0));
  EXPECT_TRUE(vardec::Engine().signatureSlots.at(0).archivalTimeStamps.empty());
}

// A BER message (indefinite lengths, as openssl cms -stream writes) stays BER: the signer gets
// its DER attribute, the indefinite elements keep their end-of-contents octets, openssl still
// verifies it and the token stamps the signature value.
TEST_F(CadesAttributesTest, StreamedBerMessageKeepsItsIndefiniteLengths) {
  ASSERT_TRUE(OpensslAccepts({"cms", "-sign", "-stream", "-binary", "-nodetach", "-md", "sha256",
                              "-in", signer_ / "data.txt", "-signer", signer_ / "cert.pem",
                              "-inkey", signer_ / "key.pem", "-outform", "DER", "-out",
                              signer_ / "ber.der"}));
  const Bytes original = ReadFileBytes(signer_ / "ber.der");
  ASSERT_EQ(original.at(1), 0x80);  // the tool wrote an indefinite length
  Bytes extended;
  ASSERT_EQ(Extend(original, vdCreateSignatureWithTimeStamp, &extended), 0);
  WriteFileBytes(signer_ / "ber-t.der", extended);
  EXPECT_TRUE(OpensslAccepts({"cms", "-verify", "-noverify", "-binary", "-inform", "DER", "-in",
                              signer_ / "ber-t.der", "-out", "/dev/null"}));
  // The lines of elements of indefinite length in `openssl asn1parse`'s listing; -1 when the
  // tool fails.
  auto indefinite = [](const std::string& path) {
    const ProcessResult listing =
        RunProcess({"openssl", "asn1parse", "-inform", "DER", "-in", path});
    if (!listing.ok()) return -1;
    int lines = 0;
    for (size_t at = listing.out.find("l=inf"); at != std::string::npos;
         at = listing.out.find("l=inf", listing.out.find('\n', at)))
      ++lines;
    return lines;
  };
  const int before = indefinite(signer_ / "ber.der");
  ASSERT_GT(before, 0);
  EXPECT_EQ(indefinite(signer_ / "ber-t.der"), before);
  DWORD error = 0;
  std::unique_ptr<vardec::cms::SignedMessage> parsed =
      vardec::cms::SignedMessage::Parse(extended, &error);
  ASSERT_NE(parsed, nullptr);
  const vardec::cms::SignerView& signer = *parsed->Signer(0);
  ASSERT_EQ(signer.unsignedAttributes.size(), 1u);
  EXPECT_TRUE(TokenVerifies(Bytes(signer.unsignedAttributes[0].element.begin(),
                                  signer.unsignedAttributes[0].element.end()),
                            Bytes(signer.signature.begin(), signer.signature.end())));
}

TEST_F(CadesAttributesTest, OptionsThatAddNothingOrCannotStart) {
  const Bytes original = ReadFileBytes(signer_ / "signed.der");
  struct Case {
    const char* what;
    LONG options;
    Bytes message;
    LONG expected;
  } cases[] = {
      {"options 0: nothing is done", 0, original, 0},
      {"bits 8 and 16 add nothing", 24, original, 0},
      {"not a signed message", 1, Bytes{0x30, 0x00}, 23},
      {"references without a signature time stamp", vdCreateSignatureWithCompleteValidationDataReferences,
       original, 7001},
      {"values without a signature time stamp", vdCreateSignatureEXtendedLong, original, 7001},
      {"validation data for a previous time stamp that is not there",
       vdCreateSignatureArchival |
           vdCreateSignatureAddCompleteValidationDataReferencesToPreviousTimeStampSignature,
       original, 1042},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out;
    LONG info = 0;
    EXPECT_EQ(Extend(c.message, c.options, &out, &info), c.expected);
    if (c.expected == 7001) {
      EXPECT_EQ(info, 1511);
      EXPECT_TRUE(out.empty());
    }
    if (c.options == 24) {
      EXPECT_EQ(out, original);
    }
    if (c.options == 0) {
      EXPECT_TRUE(out.empty());
    }
  }
}

// C and XL for a signer of the test PKI, its chain built from the user's stores: each attribute
// equals DER assembled from `openssl dgst` of the PKI's certificate and CRL files.
TEST_F(CadesAttributesTest, ReferencesAndValuesNameTheSignersChainAndCrls) {
  using platform::crypt::AddDisposition;
  using platform::crypt::CertStore;
  const fs::path pki = crypt_testing::TestPki();
  // A PKI file by its name, or a file made here by its full path.
  auto file = [&pki](const std::string& name) {
    return name.front() == '/' ? name : (pki / name).string();
  };
  auto der = [&](const std::string& name) { return ReadFileBytes(file(name)); };
  auto digest = [&](const std::string& name, const std::string& alg) {
    const std::string out = signer_ / "digest.bin";
    EXPECT_TRUE(OpensslAccepts({"dgst", "-" + alg, "-binary", "-out", out, file(name)}));
    return ReadFileBytes(out);
  };
  // OtherHash: the bare SHA-1 value, else the algorithm (with NULL parameters) and the value.
  auto other_hash = [&](const std::string& name, const std::string& alg) {
    if (alg == "sha1") return Tlv(0x04, digest(name, alg));
    return Tlv(0x30, Concat({asn_testing::FromHex("30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00"),
                             Tlv(0x04, digest(name, alg))}));
  };
  // CrlOcspRef of one element: a CrlValidatedID per CRL (base, then delta).
  auto crl_ref = [&](std::initializer_list<std::string> crls, const std::string& alg) {
    Bytes ids;
    for (const std::string& crl : crls) ids = Concat({ids, Tlv(0x30, other_hash(crl, alg))});
    return Tlv(0x30, Tlv(0xA0, Tlv(0x30, Tlv(0x30, ids))));
  };
  // A delta CRL of the intermediate CA on top of its base CRL (number 1000 hex), listing nothing.
  const std::string delta = signer_ / "delta.crl.der";
  WriteFileBytes(signer_ / "index.txt", "");
  WriteFileBytes(signer_ / "crlnumber", "1001\n");
  const std::string config = "[ca]\ndefault_ca = x\n[x]\ndatabase = " + (signer_ / "index.txt") +
                             "\ncrlnumber = " + (signer_ / "crlnumber") +
                             "\ndefault_md = sha256\ncrl_extensions = delta\n[delta]\n"
                             "2.5.29.27 = critical, ASN1:INTEGER:0x1000\n";
  WriteFileBytes(signer_ / "ca.cnf", config);
  ASSERT_TRUE(OpensslAccepts({"ca", "-gencrl", "-batch", "-config", signer_ / "ca.cnf", "-cert",
                              file("intermediate-ca.cert.pem"), "-keyfile",
                              file("intermediate-ca.key.pem"), "-crl_nextupdate",
                              "20491231235959Z", "-out", signer_ / "delta.pem"}));
  ASSERT_TRUE(
      OpensslAccepts({"crl", "-in", signer_ / "delta.pem", "-outform", "DER", "-out", delta}));
  // Attribute { id-aa.n, SET { value } }.
  auto attribute = [](BYTE n, const Bytes& value) {
    return Tlv(0x30, Concat({asn_testing::FromHex("06 0B 2A 86 48 86 F7 0D 01 09 10 02"), Bytes{n},
                             Tlv(0x31, value)}));
  };

  ASSERT_TRUE(CertStore::OpenSystem(platform::crypt::kStoreRoot)
                  ->AddCertificate(der("root-ca.cert.der"), AddDisposition::kAlways));
  const platform::crypt::CertStoreRef ca = CertStore::OpenSystem(platform::crypt::kStoreCa);
  ASSERT_TRUE(ca->AddCertificate(der("intermediate-ca.cert.der"), AddDisposition::kAlways));
  ASSERT_TRUE(ca->AddCrl(der("root-ca.crl.der"), AddDisposition::kAlways));
  ASSERT_TRUE(OpensslAccepts({"cms", "-sign", "-binary", "-nodetach", "-md", "sha256", "-in",
                              signer_ / "data.txt", "-signer", file("sign.cert.pem"), "-inkey",
                              file("sign.key.pem"), "-certfile", file("intermediate-ca.cert.pem"),
                              "-outform", "DER", "-out", signer_ / "pki.der"}));
  const Bytes original = ReadFileBytes(signer_ / "pki.der");
  const Parts before = Cut(signer_ / "pki.der");
  CCryptoContext& engine = vardec::Engine();

  enum class EndCrl { kNowhere, kMemoryStore, kCaStore, kCaStoreWithDelta };
  struct Row {
    const char* what;
    SHORT hash;
    const char* alg;
    EndCrl end_crl;
    LONG expected;
  } rows[] = {
      {"the signer's CRL nowhere: revocation unknown", 4, "sha1", EndCrl::kNowhere, 1008},
      {"SHA-256, the signer's CRL found in the memory store only", 6, "sha256",
       EndCrl::kMemoryStore, 0},
      {"SHA-1, every CRL from the chain's elements", 4, "sha1", EndCrl::kCaStore, 0},
      {"SHA-256, the signer's base CRL with a delta CRL on top", 6, "sha256",
       EndCrl::kCaStoreWithDelta, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(engine.SetCfgSignatureHashAlgorithmNumber(row.hash), 0);
    engine.memoryStore = nullptr;
    if (row.end_crl == EndCrl::kMemoryStore) {
      engine.memoryStore = CertStore::OpenMemory();
      ASSERT_TRUE(engine.memoryStore->AddCrl(der("intermediate-ca.crl.der"), AddDisposition::kAlways));
    }
    if (row.end_crl == EndCrl::kCaStore) {
      ASSERT_TRUE(ca->AddCrl(der("intermediate-ca.crl.der"), AddDisposition::kAlways));
    }
    if (row.end_crl == EndCrl::kCaStoreWithDelta) {
      ASSERT_TRUE(ca->AddCrl(der(delta), AddDisposition::kAlways));
    }
    Bytes out;
    LONG info = 0;
    const LONG options = vdCreateSignatureWithTimeStamp |
                         vdCreateSignatureWithCompleteValidationDataReferences |
                         vdCreateSignatureEXtendedLong;
    ASSERT_EQ(Extend(original, options, &out, &info), row.expected);
    if (row.expected != 0) {
      EXPECT_EQ(info, 1511);
      EXPECT_TRUE(out.empty());
      continue;
    }
    WriteFileBytes(signer_ / "xl.der", out);
    EXPECT_TRUE(OpensslAccepts({"cms", "-verify", "-binary", "-purpose", "any", "-inform", "DER",
                                "-in", signer_ / "xl.der", "-CAfile", file("root-ca.cert.pem"),
                                "-out", "/dev/null"}));
    const Parts after = Cut(signer_ / "xl.der");
    EXPECT_EQ(after.fixed, before.fixed);  // openssl's bytes stay as they were
    ASSERT_EQ(after.attributes.size(), 5u);
    EXPECT_TRUE(TokenVerifies(after.attributes[0], after.signature));
    // The signer's own certificate is left out of the references, not of the values.
    EXPECT_EQ(after.attributes[1],
              attribute(0x15, Tlv(0x30, Concat({Tlv(0x30, other_hash("intermediate-ca.cert.der",
                                                                    row.alg)),
                                                Tlv(0x30, other_hash("root-ca.cert.der",
                                                                    row.alg))}))));
    EXPECT_EQ(after.attributes[3],
              attribute(0x17, Tlv(0x30, Concat({der("sign.cert.der"), der("intermediate-ca.cert.der"),
                                                der("root-ca.cert.der")}))));
    if (row.end_crl == EndCrl::kMemoryStore) {
      // The one CRL the search found stands for the whole chain.
      EXPECT_EQ(after.attributes[2],
                attribute(0x16, Tlv(0x30, crl_ref({"intermediate-ca.crl.der"}, row.alg))));
      EXPECT_EQ(after.attributes[4],
                attribute(0x18, Tlv(0x30, Tlv(0xA0, Tlv(0x30, der("intermediate-ca.crl.der"))))));
    } else if (row.end_crl == EndCrl::kCaStore) {
      // One reference per element, the unchecked root's empty.
      EXPECT_EQ(after.attributes[2],
                attribute(0x16, Tlv(0x30, Concat({crl_ref({"intermediate-ca.crl.der"}, row.alg),
                                                  crl_ref({"root-ca.crl.der"}, row.alg),
                                                  asn_testing::FromHex("30 00")}))));
      EXPECT_EQ(after.attributes[4],
                attribute(0x18, Tlv(0x30, Tlv(0xA0, Tlv(0x30, Concat({der("intermediate-ca.crl.der"),
                                                                       der("root-ca.crl.der")}))))));
    } else {
      // The signer's element names its base and its delta CRL, the values carry both.
      EXPECT_EQ(after.attributes[2],
                attribute(0x16, Tlv(0x30, Concat({crl_ref({"intermediate-ca.crl.der", delta},
                                                          row.alg),
                                                  crl_ref({"root-ca.crl.der"}, row.alg),
                                                  asn_testing::FromHex("30 00")}))));
      EXPECT_EQ(after.attributes[4],
                attribute(0x18, Tlv(0x30, Tlv(0xA0, Tlv(0x30, Concat({der("intermediate-ca.crl.der"),
                                                                       der(delta),
                                                                       der("root-ca.crl.der")}))))));
    }
  }
  engine.memoryStore = nullptr;
  engine.SetCfgSignatureHashAlgorithmNumber(4);
}

// The TSA of the test PKI (its certificate issued by the intermediate CA, whose CRLs the user's
// stores hold), so that its chain has references and values to give.
class CadesPkiTsaTest : public CadesAttributesTest {
 protected:
  std::vector<std::string> TsaIdentity() const override {
    return tsa_testing::TestPkiTsaSigner();
  }
  std::vector<std::string> TsaTrust() const override {
    return {"-CAfile", Pki("root-ca.cert.pem"), "-untrusted", Pki("intermediate-ca.cert.pem")};
  }
  static std::string Pki(const std::string& name) { return (crypt_testing::TestPki() / name).string(); }
  static Bytes PkiDer(const std::string& name) { return ReadFileBytes(Pki(name)); }

  void SetUp() override {
    CadesAttributesTest::SetUp();
    using platform::crypt::AddDisposition;
    using platform::crypt::CertStore;
    ASSERT_TRUE(CertStore::OpenSystem(platform::crypt::kStoreRoot)
                    ->AddCertificate(PkiDer("root-ca.cert.der"), AddDisposition::kAlways));
    const platform::crypt::CertStoreRef ca = CertStore::OpenSystem(platform::crypt::kStoreCa);
    ASSERT_TRUE(ca->AddCertificate(PkiDer("intermediate-ca.cert.der"), AddDisposition::kAlways));
    ASSERT_TRUE(ca->AddCrl(PkiDer("root-ca.crl.der"), AddDisposition::kAlways));
    ASSERT_TRUE(ca->AddCrl(PkiDer("intermediate-ca.crl.der"), AddDisposition::kAlways));
  }

  // Sha1Ref: SEQUENCE { the bare SHA-1 of a PKI file } as openssl dgst gives it.
  Bytes Sha1Ref(const std::string& name) {
    const std::string out = signer_ / "digest.bin";
    EXPECT_TRUE(OpensslAccepts({"dgst", "-sha1", "-binary", "-out", out, Pki(name)}));
    return Tlv(0x30, Tlv(0x04, ReadFileBytes(out)));
  }
  static Bytes Attribute(BYTE n, const Bytes& value) {
    return Tlv(0x30, Concat({asn_testing::FromHex("06 0B 2A 86 48 86 F7 0D 01 09 10 02"), Bytes{n},
                             Tlv(0x31, value)}));
  }
  // ExpectTsaValidationData: `attributes` are the four the TSA's chain gives, in order.
  void ExpectTsaValidationData(const std::vector<Bytes>& attributes, bool refs, bool values) {
    std::vector<Bytes> expected;
    if (refs) {
      expected.push_back(Attribute(
          0x15, Tlv(0x30, Concat({Sha1Ref("intermediate-ca.cert.der"), Sha1Ref("root-ca.cert.der")}))));
      auto crl_ref = [&](const std::string& crl) {
        return Tlv(0x30, Tlv(0xA0, Tlv(0x30, Tlv(0x30, Sha1Ref(crl)))));
      };
      expected.push_back(Attribute(0x16, Tlv(0x30, Concat({crl_ref("intermediate-ca.crl.der"),
                                                           crl_ref("root-ca.crl.der"),
                                                           asn_testing::FromHex("30 00")}))));
    }
    if (values) {
      expected.push_back(Attribute(0x17, Tlv(0x30, Concat({PkiDer("tsa.cert.der"),
                                                           PkiDer("intermediate-ca.cert.der"),
                                                           PkiDer("root-ca.cert.der")}))));
      expected.push_back(Attribute(
          0x18, Tlv(0x30, Tlv(0xA0, Tlv(0x30, Concat({PkiDer("intermediate-ca.crl.der"),
                                                       PkiDer("root-ca.crl.der")}))))));
    }
    EXPECT_EQ(attributes, expected);
  }
};

// T, the TSA's references and values inside that very token, then A: the token is replaced in
// its place, keeps its own bytes and still verifies; the archive stamp covers the new token.
TEST_F(CadesPkiTsaTest, ValidationDataGoesInsideTheStampOfThisRun) {
  const Bytes original = ReadFileBytes(signer_ / "signed.der");
  const LONG options =
      vdCreateSignatureWithTimeStamp | vdCreateSignatureArchival |
      vdCreateSignatureAddCompleteValidationDataReferencesToPreviousTimeStampSignature |
      vdCreateSignatureAddEXtendedLongToPreviousTimeStampSignature;
  Bytes extended;
  ASSERT_EQ(Extend(original, options, &extended), 0);
  WriteFileBytes(signer_ / "p.der", extended);
  EXPECT_TRUE(OpensslAccepts({"cms", "-verify", "-noverify", "-binary", "-inform", "DER", "-in",
                              signer_ / "p.der", "-out", "/dev/null"}));
  const Parts after = Cut(signer_ / "p.der");
  EXPECT_EQ(after.fixed, Cut(signer_ / "signed.der").fixed);
  ASSERT_EQ(after.attributes.size(), 2u);
  EXPECT_TRUE(TokenVerifies(after.attributes[0], after.signature));
  EXPECT_TRUE(TokenVerifies(after.attributes[1], Concat({after.fixed, after.attributes[0]})));

  // The token as the TSA gave it (kept by the slot) and as the message holds it now.
  const CTimeStamp* stamp = AsTimeStamp(vardec::Engine().signatureSlots.at(0).signatureTimeStamp.get());
  ASSERT_NE(stamp, nullptr);
  WriteFileBytes(signer_ / "old-token.der", stamp->Token());
  WriteFileBytes(signer_ / "new-token.der", TokenOf(after.attributes[0]));
  const Parts old_token = Cut(signer_ / "old-token.der");
  const Parts new_token = Cut(signer_ / "new-token.der");
  EXPECT_EQ(new_token.fixed, old_token.fixed);
  EXPECT_TRUE(old_token.attributes.empty());
  ExpectTsaValidationData(new_token.attributes, true, true);
}

// A message stamped earlier: its latest stamp is read from the message, gets the references
// only, and the slot holds the token the message now has.
TEST_F(CadesPkiTsaTest, ValidationDataGoesInsideTheLatestStampOfTheMessage) {
  const Bytes original = ReadFileBytes(signer_ / "signed.der");
  Bytes stamped;
  ASSERT_EQ(Extend(original, vdCreateSignatureWithTimeStamp, &stamped), 0);
  vardec::Engine().signatureSlots.at(0).Release();
  Bytes extended;
  ASSERT_EQ(
      Extend(stamped,
             vdCreateSignatureArchival |
                 vdCreateSignatureAddCompleteValidationDataReferencesToPreviousTimeStampSignature,
             &extended),
      0);
  WriteFileBytes(signer_ / "s.der", stamped);
  WriteFileBytes(signer_ / "p.der", extended);
  const Parts before = Cut(signer_ / "s.der");
  const Parts after = Cut(signer_ / "p.der");
  EXPECT_EQ(after.fixed, before.fixed);
  ASSERT_EQ(after.attributes.size(), 2u);
  EXPECT_TRUE(TokenVerifies(after.attributes[0], after.signature));
  EXPECT_TRUE(TokenVerifies(after.attributes[1], Concat({after.fixed, after.attributes[0]})));
  WriteFileBytes(signer_ / "old-token.der", TokenOf(before.attributes[0]));
  WriteFileBytes(signer_ / "new-token.der", TokenOf(after.attributes[0]));
  EXPECT_EQ(Cut(signer_ / "new-token.der").fixed, Cut(signer_ / "old-token.der").fixed);
  ExpectTsaValidationData(Cut(signer_ / "new-token.der").attributes, true, false);
  const CTimeStamp* kept = AsTimeStamp(vardec::Engine().signatureSlots.at(0).signatureTimeStamp.get());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(Bytes(kept->Token().begin(), kept->Token().end()), TokenOf(after.attributes[0]));
  EXPECT_NE(kept->tsaCert, nullptr);
}

// A previous token that leaves its TSA's certificate out (its request had no certReq): the
// certificate comes from the user's stores, as for any signature, and the token gets the
// references of its chain; without it in any store the token has no signer to check (4003).
TEST_F(CadesPkiTsaTest, ThePreviousTokensCertificateMayComeFromTheStores) {
  const Parts signed_parts = Cut(signer_ / "signed.der");
  WriteFileBytes(signer_ / "signature.bin", signed_parts.signature);
  const std::string digest = Sha256Hex(signer_ / "signature.bin");
  ASSERT_FALSE(digest.empty());
  ASSERT_TRUE(OpensslAccepts({"ts", "-query", "-sha256", "-digest", digest, "-tspolicy",
                              testing_support::kTestTsaPolicy, "-out", signer_ / "bare.tsq"}));
  ASSERT_TRUE(OpensslAccepts({"ts", "-reply", "-config", (dir_ / "tsa/tsa.cnf").string(),
                              "-queryfile", signer_ / "bare.tsq", "-token_out", "-out",
                              signer_ / "bare.tst"}));
  const Bytes token = ReadFileBytes(signer_ / "bare.tst");
  DWORD error = 0;
  std::unique_ptr<vardec::cms::SignedMessage> bare = vardec::cms::SignedMessage::Parse(token, &error);
  ASSERT_NE(bare, nullptr);
  ASSERT_TRUE(bare->Store()->Certificates().empty());
  const Bytes original = ReadFileBytes(signer_ / "signed.der");
  std::unique_ptr<vardec::cms::SignedMessage> parsed =
      vardec::cms::SignedMessage::Parse(original, &error);
  ASSERT_NE(parsed, nullptr);
  const std::vector<Bytes> attributes = {Attribute(0x0E, token)};  // signatureTimeStampToken
  Bytes stamped;
  ASSERT_TRUE(vardec::cms::ReplaceUnsignedAttrList(*parsed, 0, attributes, &stamped));

  const LONG options =
      vdCreateSignatureArchival |
      vdCreateSignatureAddCompleteValidationDataReferencesToPreviousTimeStampSignature;
  CCryptoContext& e = vardec::Engine();
  Bytes extended;
  EXPECT_EQ(Extend(stamped, options, &extended), 4003);
  e.signatureSlots.at(0).Release();
  ASSERT_TRUE(platform::crypt::CertStore::OpenSystem(platform::crypt::kStoreAddressBook)
                  ->AddCertificate(PkiDer("tsa.cert.der"),
                                   platform::crypt::AddDisposition::kAlways));
  e.CloseStores(kCloseMyStore | kCloseAddressBookStore);
  extended.clear();
  ASSERT_EQ(Extend(stamped, options, &extended), 0);
  WriteFileBytes(signer_ / "p.der", extended);
  const Parts after = Cut(signer_ / "p.der");
  ASSERT_EQ(after.attributes.size(), 2u);
  WriteFileBytes(signer_ / "new-token.der", TokenOf(after.attributes[0]));
  EXPECT_EQ(Cut(signer_ / "new-token.der").fixed, Cut(signer_ / "bare.tst").fixed);
  ExpectTsaValidationData(Cut(signer_ / "new-token.der").attributes, true, false);
  EXPECT_TRUE(TokenVerifies(after.attributes[1], Concat({after.fixed, after.attributes[0]})));
}

// A TSA whose clock gives whole seconds, answering T and A of one run within one second: both
// tokens carry the same genTime.
class CadesWholeSecondTsaTest : public CadesPkiTsaTest {
 protected:
  bool FrozenClock() const override { return true; }
};

// Of T and A with equal genTimes the A, added after the T, is the latest: it receives the
// validation data, the T stays as it was, and the new archive time stamp covers both; each
// token still stamps what it stamped, and the module verifies what it wrote.
TEST_F(CadesWholeSecondTsaTest, OfEqualTimesTheLaterAttributeIsTheLatestStamp) {
  const Bytes original = ReadFileBytes(signer_ / "signed.der");
  Bytes stamped;
  ASSERT_EQ(Extend(original, vdCreateSignatureWithTimeStamp | vdCreateSignatureArchival, &stamped),
            0);
  CCryptoContext& e = vardec::Engine();
  e.signatureSlots.at(0).Release();
  WriteFileBytes(signer_ / "s.der", stamped);
  const Parts before = Cut(signer_ / "s.der");
  ASSERT_EQ(before.attributes.size(), 2u);
  WriteFileBytes(signer_ / "t.tst", TokenOf(before.attributes[0]));
  WriteFileBytes(signer_ / "a.tst", TokenOf(before.attributes[1]));
  // The "Time stamp" line of `openssl ts -reply -text`; empty when there is none.
  auto time_line = [](const std::string& token) {
    const ProcessResult text =
        RunProcess({"openssl", "ts", "-reply", "-token_in", "-in", token, "-text"});
    const size_t at = text.ok() ? text.out.find("Time stamp") : std::string::npos;
    if (at == std::string::npos) return std::string();
    const size_t line_end = text.out.rfind('\n', at);
    const size_t start = line_end == std::string::npos ? 0 : line_end + 1;
    return text.out.substr(start, text.out.find('\n', at) - start);
  };
  const std::string t_time = time_line(signer_ / "t.tst");
  const std::string a_time = time_line(signer_ / "a.tst");
  ASSERT_FALSE(t_time.empty());
  ASSERT_FALSE(a_time.empty());
  ASSERT_EQ(t_time, a_time);  // the case this test is about

  Bytes extended;
  LONG info = 0;
  ASSERT_EQ(
      Extend(stamped,
             vdCreateSignatureArchival |
                 vdCreateSignatureAddCompleteValidationDataReferencesToPreviousTimeStampSignature |
                 vdCreateSignatureAddEXtendedLongToPreviousTimeStampSignature,
             &extended, &info),
      0)
      << info;
  WriteFileBytes(signer_ / "p.der", extended);
  const Parts after = Cut(signer_ / "p.der");
  ASSERT_EQ(after.attributes.size(), 3u);
  EXPECT_EQ(after.attributes[0], before.attributes[0]);
  EXPECT_TRUE(TokenVerifies(after.attributes[0], after.signature));
  EXPECT_TRUE(TokenVerifies(after.attributes[1], Concat({after.fixed, after.attributes[0]})));
  EXPECT_TRUE(TokenVerifies(after.attributes[2],
                            Concat({after.fixed, after.attributes[0], after.attributes[1]})));
  WriteFileBytes(signer_ / "old-a.tst", TokenOf(before.attributes[1]));
  WriteFileBytes(signer_ / "new-a.tst", TokenOf(after.attributes[1]));
  EXPECT_EQ(Cut(signer_ / "new-a.tst").fixed, Cut(signer_ / "old-a.tst").fixed);
  ExpectTsaValidationData(Cut(signer_ / "new-a.tst").attributes, true, true);

  // The module's own verification: the signature, its time stamp and both archive time stamps.
  e.CfgVerify = vdVerifySignatureWithTimeStamp | vdVerifySignatureArchival;
  e.ReleaseAllLastCerts();
  GetSystemTimeAsFileTime(&e.validationTime);
  e.operationTime = e.validationTime;
  bool early = true;
  info = 0;
  SetLastError(0);
  const LONG verified = vardec::decode::VerifySignedMessage(
      e, vdSign, extended.data(), static_cast<DWORD>(extended.size()), &info, &early);
  e.CfgVerify = 1;
  EXPECT_EQ(verified, 0) << info;
}

// Signing through the create core with CfgSign's T bit, as the module's members sign: both
// signers get their own signature time stamp, which openssl verifies over each signature value.
TEST_F(CadesAttributesTest, SigningWithTheTimeStampBitStampsEverySigner) {
  CCryptoContext& engine = vardec::Engine();
  auto add_to_my = [](const std::string& name) {
    const fs::path pki = crypt_testing::TestPki();
    CertContextRef cert =
        platform::crypt::CertContext::FromDer(ReadFileBytes(pki / (name + ".cert.der")));
    const platform::crypt::BioPtr bio(BIO_new_file((pki / (name + ".key.pem")).c_str(), "r"));
    const platform::crypt::EvpPkeyPtr key(PEM_read_bio_PrivateKey_ex(
        bio.get(), nullptr, nullptr, nullptr, platform::crypt::LibraryContext(), nullptr));
    platform::crypt::KeyLink link;
    CertContextRef stored;
    EXPECT_TRUE(cert && key && platform::crypt::StoreSoftwareKey(key.get(), std::nullopt, &link));
    EXPECT_TRUE(platform::crypt::CertStore::OpenSystem("MY")->AddCertificateContext(
        cert->WithKeyLink(link), platform::crypt::AddDisposition::kAlways, &stored));
    return stored;
  };
  engine.CfgWarningDlg = 0;
  engine.signatureSlots.resize(2);
  engine.signatureSlots[0].signingCert = add_to_my("sign");
  engine.signatureSlots[1].signingCert = add_to_my("revoked");
  ASSERT_EQ(engine.SetCfgSign(vdCreateSignatureWithTimeStamp), 0);
  const std::u16string text = u"dva podpisy s razítkem";
  BSTR in = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  BSTR out = nullptr;
  const LONG e =
      vardec::create::RunCreateOperation(engine, in, &out, 1, vdSign | vdUseLastCerts, 0, nullptr);
  const std::string base64 = out ? platform::text::FromUtf16(std::u16string(out, SysStringLen(out)),
                                                             CP_ACP)
                                 : std::string();
  SysFreeString(out);
  SysFreeString(in);
  engine.SetCfgSign(0);
  ASSERT_EQ(e, 0);
  CDataBlob blob;
  ASSERT_EQ(blob.DecodeBase64(base64.data(), base64.size()), 0);
  const Bytes der(blob.data(), blob.data() + blob.size());
  WriteFileBytes(signer_ / "two.der", der);
  EXPECT_TRUE(OpensslAccepts({"cms", "-verify", "-binary", "-purpose", "any", "-inform", "DER",
                              "-in", signer_ / "two.der", "-CAfile",
                              (crypt_testing::TestPki() / "ca-chain.pem").string(), "-out",
                              "/dev/null"}));
  DWORD error = 0;
  std::unique_ptr<vardec::cms::SignedMessage> parsed = vardec::cms::SignedMessage::Parse(der, &error);
  ASSERT_NE(parsed, nullptr);
  ASSERT_EQ(parsed->SignerCount(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const vardec::cms::SignerView& signer = *parsed->Signer(i);
    ASSERT_EQ(signer.unsignedAttributes.size(), 1u);
    EXPECT_EQ(signer.unsignedAttributes[0].oid, "1.2.840.113549.1.9.16.2.14");
    EXPECT_TRUE(TokenVerifies(Bytes(signer.unsignedAttributes[0].element.begin(),
                                    signer.unsignedAttributes[0].element.end()),
                              Bytes(signer.signature.begin(), signer.signature.end())));
  }
  // The two tokens stamp different signature values.
  EXPECT_FALSE(std::equal(parsed->Signer(0)->unsignedAttributes[0].element.begin(),
                          parsed->Signer(0)->unsignedAttributes[0].element.end(),
                          parsed->Signer(1)->unsignedAttributes[0].element.begin(),
                          parsed->Signer(1)->unsignedAttributes[0].element.end()));
}

}  // namespace
