// The archive-time-stamp imprint against an independent oracle: messages signed by `openssl
// cms -sign`, their spans cut at the offsets `openssl asn1parse` prints and hashed by `openssl
// dgst`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "asn1/asn_signed_data.h"
#include "asn1/testing/asn_test_support.h"
#include "crypto/engine/ccrypt_hash.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/time_stamp_tokens.h"
#include "crypto/engine/verify_provider.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_folder.h"

namespace {

using asn_testing::Bytes;
using asn_testing::Concat;
using asn_testing::FromHex;
using asn_testing::ParsedNode;
using asn_testing::Tlv;
using testing_support::ProcessResult;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;
using testing_support::WriteFileBytes;

// A stand-in token for the imprint's selective mode: an INTEGER n is a token of time n (0: a
// token whose time does not parse); anything else does not decode.
class FakeToken final : public TimeStampObject {
 public:
  // The time becomes the low half of a FILETIME; 0 is kept back to model a token whose time does
  // not parse.
  explicit FakeToken(DWORD time) : time_(time) {}
  bool GenerationTime(FILETIME* out) const override {
    if (time_ == 0) return false;
    *out = FILETIME{time_, 0};
    return true;
  }
  const platform::crypt::CertContext* SignerCert() const override { return nullptr; }

 private:
  DWORD time_;
};

// Accepts exactly a one-octet INTEGER, 02 01 nn, giving FakeToken(nn). Any other encoding returns
// 32, the number the Refusals test expects from a selective imprint over an undecodable archive
// stamp.
LONG ReadFakeToken(std::span<const BYTE> der, std::unique_ptr<TimeStampObject>* out) {
  if (der.size() != 3 || der[0] != 0x02 || der[1] != 0x01) return 32;
  *out = std::make_unique<FakeToken>(der[2]);
  return 0;
}

// Builds Attribute ::= SEQUENCE { type, SET { value } }, with the type's OID passed in already
// DER-encoded.
Bytes Attribute(const Bytes& oid_der, const Bytes& value) {
  return Tlv(0x30, Concat({oid_der, Tlv(0x31, value)}));
}
// kOidArchiveV2 must encode the same OID as kAsnOidArchiveTimeStampV2, whose tokens the selective
// imprint checks. The other type is an attribute the imprint feeds without reading.
const Bytes kOidCertRefs = FromHex("06 0B 2A 86 48 86 F7 0D 01 09 10 02 15");   // .2.21
const Bytes kOidArchiveV2 = FromHex("06 0B 2A 86 48 86 F7 0D 01 09 10 02 30");  // .2.48
// ReadFakeToken reads this attribute's value as a token of time `time`.
Bytes ArchiveWithTime(BYTE time) { return Attribute(kOidArchiveV2, Bytes{0x02, 0x01, time}); }

// SignedMessage: a message of openssl's, optionally rebuilt with a crls element and the given
// unsigned attributes on its one signer (the rebuild keeps every other byte).
struct SignedMessage {
  Bytes der;
  CAsnContentInfo<CAsnSignedData> parsed;
};

// Keeps every byte from version up to signerInfos verbatim and puts `crls` after them. It replaces
// signerInfos with a SET holding the first signer's version-to-signature span plus the new [1]
// attributes. An empty result means the original did not decode.
Bytes Rebuild(const Bytes& original, const Bytes& crls, const std::vector<Bytes>& attributes) {
  CAsnContentInfo<CAsnSignedData> ci;
  if (ci.DecodeAt(original.data(), original.size(), 1, 0)) return {};
  const CAsnSignedData& sd = ci.content.inner;
  const CAsnSignerInfo& si = sd.signerInfos.elements.at(0);
  const BYTE* signer_begin = nullptr;
  DWORD signer_size = 0;
  si.ContentSpan(&signer_begin, &signer_size);
  const BYTE* before_begin = sd.version.data;
  // The span ends where signerInfos begins, so it covers digestAlgorithms, encapContentInfo and
  // any certificates.
  const BYTE* before_end = sd.signerInfos.data;
  Bytes signer(signer_begin, signer_begin + signer_size);
  if (!attributes.empty()) {
    Bytes all;
    for (const Bytes& a : attributes) all.insert(all.end(), a.begin(), a.end());
    // 0xA1 is the unsignedAttrs [1], appended after the signature as in SignerInfo. With no
    // attributes the signer has no [1] at all, which is the "no unsigned attributes" case.
    signer = Concat({signer, Tlv(0xA1, all)});
  }
  const Bytes oid(ci.contentType.data, ci.contentType.data + ci.contentType.length);
  // Tlv recomputes each enclosing length, so the rebuilt ContentInfo decodes with its inner bytes
  // unchanged.
  return Tlv(0x30, Concat({oid, Tlv(0xA0, Tlv(0x30, Concat({Bytes(before_begin, before_end), crls,
                                                            Tlv(0x31, Tlv(0x30, signer))})))}));
}

class ArchiveImprintTest : public ::testing::Test {
 protected:
  // The verify provider lives for the whole suite. The token reader key is pointed at
  // ReadFakeToken so that selective imprints read FakeTokens, and TearDownTestSuite removes the
  // entry again.
  static void SetUpTestSuite() {
    provider_ = new vardec::VerifyProviderPtr(vardec::AcquireVerifyProvider());
    vardec::TimeStampTokenReaders().Add(vardec::kTimeStampTokenReaderKey, &ReadFakeToken);
  }
  static void TearDownTestSuite() {
    vardec::TimeStampTokenReaders().Remove(vardec::kTimeStampTokenReaderKey);
    delete provider_;
  }

  // Each test gets a fresh certificate and key and two signed messages of content_: attached.der
  // carries the content, detached.der does not.
  void SetUp() override {
    asn_testing::MakeCertificate(dir_);
    content_ = Bytes{'a', 'r', 'c', 'h', 'i', 'v', 'e', '\n'};
    ASSERT_TRUE(WriteFileBytes(dir_ / "data.txt", content_));
    for (const char* form : {"attached", "detached"}) {
      // -binary keeps the content bytes unchanged, so the detached content the oracle appends
      // equals content_.
      std::vector<std::string> sign = {
          "openssl", "cms", "-sign", "-binary", "-md", "sha256", "-in", dir_ / "data.txt",
          "-signer", dir_ / "cert.pem", "-inkey", dir_ / "key.pem", "-outform", "DER", "-out",
          (dir_ / form) + ".der"};
      if (std::strcmp(form, "attached") == 0) sign.push_back("-nodetach");
      const ProcessResult signed_message = RunProcess(sign);
      ASSERT_EQ(signed_message.exit_code, 0) << form << ": " << signed_message.err;
    }
  }

  // Oracle: the imprint's spans cut from `der` at asn1parse's offsets (the detached content
  // after encapContentInfo when `detached`; of the unsigned attributes, those listed in `fed`),
  // hashed by openssl dgst.
  std::string ExpectedImprint(const Bytes& der, bool detached, const std::vector<size_t>& fed,
                              const char* dgst) {
    WriteFileBytes(dir_ / "msg.der", der);
    // The asn1parse depths are: 0 ContentInfo, 1 contentType and [0], 2 SignedData, 3 its fields,
    // 4 among others each SignerInfo, 5 the signer's fields, 6 each attribute.
    const std::vector<ParsedNode> nodes = asn_testing::Asn1Parse(dir_ / "msg.der");
    auto span = [&der](size_t begin, size_t end) {
      return Bytes(der.begin() + begin, der.begin() + end);
    };
    auto whole = [&](const ParsedNode& n) { return span(n.offset, n.offset + n.total()); };
    Bytes input;
    const ParsedNode* signer = nullptr;
    size_t signer_end = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const ParsedNode& n = nodes[i];
      // encapContentInfo is the only SEQUENCE among SignedData's fields. A detached message's
      // content follows it, the same order the imprint uses.
      if (n.depth == 3 && n.tag == "SEQUENCE") {  // encapContentInfo
        input = Concat({input, whole(n)});
        if (detached) input = Concat({input, content_});
      }
      // These are certificates and crls. eContent is also cont [ 0 ], but it sits one level
      // deeper, so it is not matched.
      if (n.depth == 3 && (n.tag == "cont [ 0 ]" || n.tag == "cont [ 1 ]"))
        input = Concat({input, whole(n)});
      // digestAlgorithms is also a depth-3 SET followed by a SEQUENCE, so this first matches an
      // AlgorithmIdentifier; the later match on signerInfos overwrites it.
      if (n.depth == 4 && n.tag == "SEQUENCE" && nodes[i - 1].depth == 3 &&
          nodes[i - 1].tag == "SET")
        signer = &nodes[i + 1];  // its first child, the version
      // eContent's OCTET STRING is also at depth 5, but the signature is the last one, so
      // signer_end ends up at the end of the signature.
      if (signer && n.depth == 5 && n.tag == "OCTET STRING") signer_end = n.offset + n.total();
    }
    EXPECT_NE(signer, nullptr);
    if (!signer) return {};
    input = Concat({input, span(signer->offset, signer_end)});
    size_t attribute = 0;
    for (const ParsedNode& n : nodes) {
      // Signed attributes are at depth 6 too but lie before signer_end. What remains are the
      // children of [1], counted 0, 1, 2 in encoded order.
      if (n.depth != 6 || n.offset < signer_end) continue;  // the Attributes inside [1]
      // Each attribute listed in `fed` is appended whole, tag and length included, as FeedElement
      // does.
      for (size_t f : fed)
        if (f == attribute) input = Concat({input, whole(n)});
      ++attribute;
    }
    WriteFileBytes(dir_ / "input.bin", input);
    // -r prints the hex digest, then a space and the file name, so the text before the first space
    // is the digest.
    const ProcessResult digest = RunProcess({"openssl", "dgst", dgst, "-r", dir_ / "input.bin"});
    EXPECT_EQ(digest.exit_code, 0) << digest.err;
    return digest.out.substr(0, digest.out.find(' '));
  }

  // Lowercase hex is the form openssl dgst prints, so the two strings compare directly.
  static std::string Lower(const CCryptHash& h) {
    std::string s;
    for (DWORD i = 0; i < h.valueLength; ++i) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", h.value[i]);
      s += two;
    }
    return s;
  }

  // With vdDetached the imprint reads the engine's lastMessage, so the detached cases see content_
  // through this copy. It stays set for the rest of the test.
  void SetDetachedContent() {
    CCryptoContext& engine = vardec::Engine();
    BYTE* copy = static_cast<BYTE*>(std::malloc(content_.size()));
    std::memcpy(copy, content_.data(), content_.size());
    engine.lastMessage.reset(copy);
    engine.lastMessageLength = static_cast<DWORD>(content_.size());
  }

  testing_support::ScratchFolder dir_;
  Bytes content_;
  static vardec::VerifyProviderPtr* provider_;
};
vardec::VerifyProviderPtr* ArchiveImprintTest::provider_ = nullptr;

// Numbers 6, 4, 8 and 7 are SHA-256, SHA-1, SHA-512 and SHA-384 in the hash table, so each case
// checks a different digest against its dgst flag.
TEST_F(ArchiveImprintTest, NotSelectiveFeedsEveryPartAsEncoded) {
  const Bytes attached = ReadFileBytes(dir_ / "attached.der");
  const Bytes detached = ReadFileBytes(dir_ / "detached.der");
  // These are arbitrary bytes in the crls [1] slot: the imprint feeds the element as encoded
  // without reading a CRL out of it.
  const Bytes crls = Tlv(0xA1, Tlv(0x30, FromHex("02 01 07")));
  const std::vector<Bytes> attrs = {Attribute(kOidCertRefs, FromHex("30 00")), ArchiveWithTime(3),
                                    ArchiveWithTime(9)};
  SetDetachedContent();
  struct Case {
    const char* what;
    Bytes der;
    bool detached;
    std::vector<size_t> fed;
    SHORT number;
    const char* dgst;
  } cases[] = {
      {"openssl's attached message as it is", attached, false, {}, 6, "-sha256"},
      {"openssl's detached message, the content fed after encapContentInfo",
       detached,
       true,
       {},
       4,
       "-sha1"},
      {"with crls and three unsigned attributes",
       Rebuild(attached, crls, attrs),
       false,
       {0, 1, 2},
       8,
       "-sha512"},
      {"detached with unsigned attributes",
       Rebuild(detached, {}, attrs),
       true,
       {0, 1, 2},
       7,
       "-sha384"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.der.empty());
    CAsnContentInfo<CAsnSignedData> ci;
    ASSERT_EQ(ci.DecodeAt(c.der.data(), c.der.size(), 1, 0), 0u);
    CCryptHash h;
    // The imprint is not selective, so `excluded` 0 limits nothing and every unsigned attribute is
    // fed.
    ASSERT_EQ(h.ComputeArchiveTimeStampImprintByNumber(c.number, ci, c.detached ? vdDetached : 0, 0,
                                                       0, false, nullptr),
              0u);
    EXPECT_EQ(Lower(h), ExpectedImprint(c.der, c.detached, c.fed, c.dgst));
  }
}

// The imprint does not read `reference`, so every case here depends only on `excluded`. The
// attributes with indices below it are fed: excluded 2 of four feeds 0 and 1.
TEST_F(ArchiveImprintTest, SelectiveFeedsWhatCameBeforeTheExcludedStamp) {
  const Bytes attached = ReadFileBytes(dir_ / "attached.der");
  const Bytes refs = Attribute(kOidCertRefs, FromHex("30 00"));
  const FakeToken at5(5), unreadable(0);
  struct Case {
    const char* what;
    std::vector<Bytes> attrs;
    DWORD excluded;
    const TimeStampObject* reference;
    std::vector<size_t> fed;
  } cases[] = {
      {"the first attribute excluded: nothing before it, the later stamps not fed",
       {refs, ArchiveWithTime(3), ArchiveWithTime(7)},
       0,
       &at5,
       {}},
      {"an earlier stamp before the excluded one is fed, a later one after it is not",
       {refs, ArchiveWithTime(3), ArchiveWithTime(5), ArchiveWithTime(7)},
       2,
       &at5,
       {0, 1}},
      // A TSA whose clock went back: the stamp before the excluded one was there when the
      // excluded one was made, whatever its time says.
      {"a stamp before the excluded one with a later time is fed",
       {refs, ArchiveWithTime(7), ArchiveWithTime(5)},
       2,
       &at5,
       {0, 1}},
      // Equal times (a TSA of whole seconds): the stamp before the excluded one was there when
      // the excluded one was made, the one after it was not.
      {"equal times: the stamp before the excluded one is fed",
       {refs, ArchiveWithTime(5), ArchiveWithTime(5)},
       2,
       &at5,
       {0, 1}},
      {"equal times: the stamp after the excluded one is not fed",
       {refs, ArchiveWithTime(5), ArchiveWithTime(5)},
       1,
       &at5,
       {0}},
      // Validation data or a second signature time stamp added after the stamp (a later
      // extension of the message) were not there when it was made.
      {"the only archive stamp excluded: the attributes added after it are not fed",
       {refs, ArchiveWithTime(5), refs},
       1,
       &at5,
       {0}},
      {"no reference: the attributes before the excluded one are fed",
       {refs, ArchiveWithTime(1)},
       9,
       nullptr,
       {0, 1}},
      {"a reference without time: every archive stamp before it is fed",
       {ArchiveWithTime(8), refs},
       9,
       &unreadable,
       {0, 1}},
      {"a stamp without time before the excluded one is fed",
       {ArchiveWithTime(0), refs},
       9,
       &at5,
       {0, 1}},
      {"no unsigned attributes", {}, 0, &at5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes der = Rebuild(attached, {}, c.attrs);
    CAsnContentInfo<CAsnSignedData> ci;
    ASSERT_EQ(ci.DecodeAt(der.data(), der.size(), 1, 0), 0u);
    CCryptHash h;
    // SHA-256 is named by its OID here so the call goes through BeginByOid.
    ASSERT_EQ(h.ComputeArchiveTimeStampImprintByOid("2.16.840.1.101.3.4.2.1", ci, 0, 0, c.excluded,
                                                    true, c.reference),
              0u);
    EXPECT_EQ(Lower(h), ExpectedImprint(der, false, c.fed, "-sha256"));
  }
}

// Each refusal leaves value null, because Begin dropped any value and Finish either never ran or
// kept nothing.
TEST_F(ArchiveImprintTest, Refusals) {
  const Bytes attached = ReadFileBytes(dir_ / "attached.der");
  const Bytes detached = ReadFileBytes(dir_ / "detached.der");
  // 04 01 00 is an OCTET STRING, so ReadFakeToken refuses it with 32 when the selective pass
  // checks the archive attribute.
  const Bytes undecodable = Rebuild(attached, {}, {Attribute(kOidArchiveV2, FromHex("04 01 00"))});
  const FakeToken at5(5);
  struct Case {
    const char* what;
    const Bytes* der;
    DWORD flags;
    DWORD signatory;
    bool selective;
    SHORT number;
    DWORD error;
  } cases[] = {
      {"vdDetached over a message carrying its content", &attached, vdDetached, 0, false, 6, 44},
      {"attached over a message without content", &detached, 0, 0, false, 6, 24},
      {"no such signer", &attached, 0, 1, false, 6, 1016},
      {"SHA-224 has no digest here", &attached, 0, 0, false, 5, 42},
      {"an archive stamp that does not decode, selective", &undecodable, 0, 0, true, 6, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CAsnContentInfo<CAsnSignedData> ci;
    ASSERT_EQ(ci.DecodeAt(c.der->data(), c.der->size(), 1, 0), 0u);
    CCryptHash h;
    // excluded 9 lies past the one attribute, so the selective case checks it.
    EXPECT_EQ(h.ComputeArchiveTimeStampImprintByNumber(c.number, ci, c.flags, c.signatory, 9,
                                                       c.selective, &at5),
              c.error);
    EXPECT_EQ(h.value, nullptr);
  }
  // Not selective, the same undecodable attribute is simply fed.
  CAsnContentInfo<CAsnSignedData> ci;
  ASSERT_EQ(ci.DecodeAt(undecodable.data(), undecodable.size(), 1, 0), 0u);
  CCryptHash h;
  // When not selective, archive tokens are not read, so the same bytes are simply fed and the
  // imprint succeeds.
  EXPECT_EQ(h.ComputeArchiveTimeStampImprintByNumber(6, ci, 0, 0, 0, false, nullptr), 0u);
}

// The cases read as follows: null comes before any token, and a token whose time does not parse
// comes after every readable one. Equal keys give false both ways, so the order is strict.
TEST(TimeStampBeforeTest, OrdersByTimeNullsFirstUnreadableLast) {
  const FakeToken early(2), late(4), unreadable(0);
  struct Case {
    const TimeStampObject* a;
    const TimeStampObject* b;
    bool before;
  } cases[] = {
      {nullptr, nullptr, false},    {nullptr, &early, true},     {&early, nullptr, false},
      {&early, &late, true},        {&late, &early, false},      {&early, &early, false},
      {&unreadable, &early, false}, {&early, &unreadable, true}, {&unreadable, &unreadable, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TimeStampBefore(cases[i].a, cases[i].b), cases[i].before);
  }
}

}  // namespace
