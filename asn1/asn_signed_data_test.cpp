// Tests of the CMS signed-data parser on messages made by `openssl cms -sign` and by
// `openssl asn1parse -genconf`: every span must equal what `openssl asn1parse -i` shows.
#include "asn1/asn_signed_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "asn1/asn_ess.h"
#include "asn1/testing/asn_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_folder.h"

namespace {

using asn_testing::Bytes;
using asn_testing::FromHex;
using asn_testing::ParsedNode;
using asn_testing::ToHex;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;
using testing_support::ScratchFolder;

// The asn1parse listing with the real extent of every node, indefinite ones included.
struct Listing {
  // Nodes in listing order; a negative length marks an indefinite-length node.
  std::vector<ParsedNode> nodes;
  // The file size, used as the end of an indefinite node with no later node at its depth or above.
  size_t size;

  size_t End(size_t i) const {
    // A definite node ends its total() octets after its offset.
    if (nodes[i].length >= 0) return nodes[i].offset + nodes[i].total();
    // An indefinite node ends where the next node at the same or a shallower depth starts; its
    // end-of-contents marker is deeper and so stays inside. A depth-2 node at 40 followed by a
    // depth-2 node at 90 ends at 90.
    for (size_t j = i + 1; j < nodes.size(); ++j)
      if (nodes[j].depth <= nodes[i].depth) return nodes[j].offset;
    // Nothing follows at that depth, so the node runs to the end of the file.
    return size;
  }
  size_t Extent(size_t i) const { return End(i) - nodes[i].offset; }
  // Children: the direct members of node i (end-of-contents markers left out).
  std::vector<size_t> Children(size_t i) const {
    std::vector<size_t> out;
    const size_t end = End(i);
    // Stopping at End(i) keeps a later sibling's members out, and depth + 1 picks only direct
    // members.
    for (size_t j = i + 1; j < nodes.size() && nodes[j].offset < end; ++j)
      if (nodes[j].depth == nodes[i].depth + 1 && nodes[j].tag != "EOC") out.push_back(j);
    return out;
  }
};

Listing Parse(const std::string& file) {
  Listing l;
  l.nodes = asn_testing::Asn1Parse(file);
  // The size comes from the file itself, since the listing gives no overall length.
  l.size = ReadFileBytes(file).size();
  return l;
}

// Compares every span of a decoded message with the listing.
void ExpectSpansMatch(const CAsnContentInfo<CAsnSignedData>& ci, const Bytes& msg,
                      const Listing& l) {
  const BYTE* base = msg.data();
  // Offsets are taken from msg's first octet, so ci must have been decoded in place from msg.
  auto offset = [&](const CAsn& a) { return static_cast<size_t>(a.data - base); };
  ASSERT_EQ(ci.length, l.Extent(0));
  auto top = l.Children(0);
  // The ContentInfo has exactly two members: contentType and the [0] wrapper.
  ASSERT_EQ(top.size(), 2u);
  // The explicit [0] holds one child, the SignedData SEQUENCE.
  auto sd_node = l.Children(top[1]).at(0);
  const CAsnSignedData& sd = ci.content.inner;
  EXPECT_EQ(offset(sd), l.nodes[sd_node].offset);
  EXPECT_EQ(sd.length, l.Extent(sd_node));
  auto members = l.Children(sd_node);
  // m steps through the SignedData members in order; an optional member moves it on only when its
  // tag is there.
  size_t m = 0;
  EXPECT_EQ(offset(sd.version), l.nodes[members[m++]].offset);
  // For digestAlgorithms only the element count is compared.
  EXPECT_EQ(sd.digestAlgorithms.elements.size(), l.Children(members[m++]).size());
  const size_t encap = members[m++];
  EXPECT_EQ(offset(sd.encapContentInfo), l.nodes[encap].offset);
  EXPECT_EQ(sd.encapContentInfo.length, l.Extent(encap));
  // eContent is expected exactly when encapContentInfo has two members, eContentType and the [0]
  // content.
  EXPECT_EQ(sd.encapContentInfo.eContent.data != nullptr, l.Children(encap).size() == 2);
  // The tag text is matched as asn1parse prints it.
  if (m < members.size() && l.nodes[members[m]].tag == "cont [ 0 ]") {
    const size_t certs = members[m++];
    ASSERT_NE(sd.certificates.data, nullptr);
    EXPECT_EQ(offset(sd.certificates), l.nodes[certs].offset);
    EXPECT_EQ(sd.certificates.length, l.Extent(certs));
    auto each = l.Children(certs);
    ASSERT_EQ(sd.certificates.elements.size(), each.size());
    for (size_t i = 0; i < each.size(); ++i) {
      EXPECT_EQ(offset(sd.certificates.elements[i]), l.nodes[each[i]].offset);
      EXPECT_EQ(sd.certificates.elements[i].length, l.Extent(each[i]));
    }
  } else {
    EXPECT_EQ(sd.certificates.data, nullptr);
  }
  if (m < members.size() && l.nodes[members[m]].tag == "cont [ 1 ]") {
    const size_t crls = members[m++];
    EXPECT_EQ(offset(sd.crls), l.nodes[crls].offset);
    EXPECT_EQ(sd.crls.length, l.Extent(crls));
    EXPECT_EQ(sd.crls.elements.size(), l.Children(crls).size());
  } else {
    EXPECT_EQ(sd.crls.data, nullptr);
  }
  // signerInfos must still be left after the optional members.
  ASSERT_LT(m, members.size());
  auto signers = l.Children(members[m]);
  ASSERT_EQ(sd.signerInfos.elements.size(), signers.size());
  for (size_t s = 0; s < signers.size(); ++s) {
    SCOPED_TRACE("signer " + std::to_string(s));
    const CAsnSignerInfo si = sd.signerInfos.GetAt(s);
    auto f = l.Children(signers[s]);
    const BYTE* begin = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(si.ContentSpan(&begin, &size));
    // version .. signature: from the first member to the end of the OCTET STRING.
    size_t sig = 0, unsigned_attrs = 0, signed_attrs = 0;
    // Finds the signer's signature, signedAttrs and unsignedAttrs among its direct members by
    // their listing tags.
    for (size_t k = 0; k < f.size(); ++k) {
      if (l.nodes[f[k]].tag == "OCTET STRING") sig = f[k];
      // k > 1 skips a subjectKeyIdentifier sid, which also lists as cont [ 0 ] but sits right
      // after version.
      if (l.nodes[f[k]].tag == "cont [ 0 ]" && k > 1) signed_attrs = f[k];
      if (l.nodes[f[k]].tag == "cont [ 1 ]") unsigned_attrs = f[k];
    }
    // Index 0 is the ContentInfo itself, so 0 here means no OCTET STRING was found.
    ASSERT_NE(sig, 0u);
    EXPECT_EQ(static_cast<size_t>(begin - base), l.nodes[f[0]].offset);
    // The span must end where the signature's OCTET STRING ends, tag and length included.
    EXPECT_EQ(static_cast<size_t>(begin - base) + size, l.End(sig));
    if (signed_attrs) {
      EXPECT_EQ(si.signedAttrs.elements.size(), l.Children(signed_attrs).size());
    } else {
      EXPECT_EQ(si.signedAttrs.data, nullptr);
    }
    if (unsigned_attrs) {
      auto attrs = l.Children(unsigned_attrs);
      ASSERT_EQ(si.unsignedAttrs.elements.size(), attrs.size());
      for (size_t a = 0; a < attrs.size(); ++a) {
        EXPECT_EQ(offset(si.unsignedAttrs.elements[a]), l.nodes[attrs[a]].offset);
        EXPECT_EQ(si.unsignedAttrs.elements[a].length, l.Extent(attrs[a]));
      }
      // With the attributes matched one by one, the joint span must run from the first attribute
      // to the end of the last.
      ASSERT_TRUE(si.UnsignedAttrsSpan(&begin, &size));
      EXPECT_EQ(static_cast<size_t>(begin - base), l.nodes[attrs.front()].offset);
      EXPECT_EQ(static_cast<size_t>(begin - base) + size, l.End(attrs.back()));
    } else {
      // Without a [1] member the signer must report no unsigned attributes.
      EXPECT_FALSE(si.UnsignedAttrsSpan(&begin, &size));
    }
  }
}

class SignedDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creates the certificate and key that Sign uses, and the data whose text the test below
    // checks.
    asn_testing::MakeCertificate(dir_);
    ASSERT_TRUE(testing_support::WriteFileBytes(dir_ / "data.txt", "Data of the test message.\n"));
  }
  // Sign: openssl cms -sign with the options given; returns the DER message file.
  std::string Sign(const std::string& options) {
    // Every call writes the same msg.der, so the caller reads it before signing again.
    const std::string out = dir_ / "msg.der";
    std::vector<std::string> argv = {"openssl", "cms", "-sign", "-in", dir_ / "data.txt"};
    argv.insert(argv.end(), {"-signer", dir_ / "cert.pem", "-inkey", dir_ / "key.pem"});
    argv.insert(argv.end(), {"-outform", "DER", "-out", out});
    // The case's options are split into words and appended after the fixed arguments.
    for (const std::string& word : asn_testing::Words(options)) argv.push_back(word);
    const testing_support::ProcessResult signing = RunProcess(argv);
    // A signing failure is reported, but the path is still returned and the read or decode that
    // follows fails.
    EXPECT_TRUE(signing.ok()) << options << ": " << signing.err;
    return out;
  }
  ScratchFolder dir_;
};

TEST_F(SignedDataTest, SpansEqualTheListingInEveryForm) {
  struct Case {
    const char* options;
    bool indefinite;  // -stream writes the indefinite form and a constructed eContent
  } cases[] = {
      {"-binary -nodetach", false},                  // attached, DER, with the certificate
      {"-binary", false},                            // detached: no eContent
      {"-binary -nodetach -stream", true},           // indefinite lengths throughout
      {"-binary -nodetach -keyid -nocerts", false},  // subjectKeyIdentifier sid, no certificates
      {"-binary -nodetach -cades -md sha256",
       false},                               // SigningCertificateV2 among signed attributes
      {"-binary -nodetach -noattr", false},  // no signed attributes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string file = Sign(c.options);
    Bytes msg = ReadFileBytes(file);
    Listing l = Parse(file);
    CAsnContentInfo<CAsnSignedData> ci;
    // Flags 1 clears first, and tag 0 means the ContentInfo is read as a SEQUENCE.
    ASSERT_EQ(ci.DecodeAt(msg.data(), msg.size(), 1, 0), 0u);
    EXPECT_EQ(ci.header.indefinite, c.indefinite);
    EXPECT_STREQ(ci.contentType.text.get(), "1.2.840.113549.1.7.2");
    ExpectSpansMatch(ci, msg, l);
    const CAsnSignedData& sd = ci.content.inner;
    // A detached signature has no eContent, so its text is not checked.
    if (sd.encapContentInfo.eContent.data) {
      const CAsnOctetString& content = sd.encapContentInfo.eContent.inner;
      // ValueSize and CopyValue give the whole octet string value, joined across segments when
      // eContent is constructed.
      Bytes value(content.ValueSize());
      content.CopyValue(value.data());
      EXPECT_EQ(std::string(value.begin(), value.end()), "Data of the test message.\n");
      // Segments are expected only for the constructed eContent that -stream writes.
      EXPECT_EQ(content.segments != nullptr, c.indefinite);
    }
  }
}

// A message that hands out its encoding as an open platform message does; it can be made to
// have none, or to fail on the second ask (the copy).
class FakeMessage final : public CAsnEncodedMessage {
 public:
  explicit FakeMessage(Bytes bytes, bool copy_fails = false)
      : bytes_(std::move(bytes)), copy_fails_(copy_fails) {}
  // Follows the size-then-copy protocol of GetEncoded: a null out asks only for the size.
  bool GetEncoded(BYTE* out, DWORD* size) const override {
    // No bytes stands for a message without an encoding: both asks fail.
    if (bytes_.empty()) return false;
    if (out != nullptr) {
      // The copy ask fails when told to or when the room is short, leaving *size unchanged.
      if (copy_fails_ || *size < bytes_.size()) return false;
      std::copy(bytes_.begin(), bytes_.end(), out);
    }
    *size = static_cast<DWORD>(bytes_.size());
    return true;
  }
  // Gives mutable access so the test can wipe the bytes after decoding.
  Bytes& bytes() { return bytes_; }

 private:
  Bytes bytes_;
  bool copy_fails_;
};

TEST_F(SignedDataTest, DecodeFromMsgReadsTheMessagesCurrentEncodingIntoItsOwnBuffer) {
  const Bytes attached = ReadFileBytes(Sign("-binary -nodetach"));
  const Bytes detached = ReadFileBytes(Sign("-binary"));
  const std::string data_file = dir_ / "data.der";
  ASSERT_TRUE(RunProcess({"openssl", "cms", "-data_create", "-in", dir_ / "data.txt", "-outform",
                          "DER", "-out", data_file})
                  .ok());
  const Bytes id_data = ReadFileBytes(data_file);
  Bytes damaged_type = attached;  // the last arc of signedData (2) becomes 3
  const Bytes signed_data_oid = FromHex("06 09 2A 86 48 86 F7 0D 01 07 02");
  // The first match is the outer contentType, which comes before every other octet it could match.
  const auto at = std::search(damaged_type.begin(), damaged_type.end(), signed_data_oid.begin(),
                              signed_data_oid.end());
  ASSERT_NE(at, damaged_type.end());
  at[signed_data_oid.size() - 1] = 0x03;
  // Cutting 20 octets leaves the outer length reaching past the buffer's end, which gives 41.
  const Bytes truncated(attached.begin(), attached.end() - 20);
  const struct {
    const char* what;
    Bytes bytes;
    bool copy_fails;
    DWORD error;
  } kCases[] = {
      {"an attached signature", attached, false, 0},
      {"a detached signature", detached, false, 0},
      {"id-data is not signed data", id_data, false, 32},
      {"a content type that is not signed data", damaged_type, false, 32},
      {"a message cut short", truncated, false, 41},
      {"a message with no encoding yet", Bytes(), false, 23},
      {"a message that fails to hand out its bytes", attached, true, 23},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeMessage message(c.bytes, c.copy_fails);
    CAsnContentInfo<CAsnSignedData> ci;
    // Every case gets a new object, and the error must match exactly.
    ASSERT_EQ(ci.DecodeFromMsg(message), c.error);
    if (c.error) {
      // Any failure must leave the object reset, with no buffer and no signers.
      EXPECT_EQ(ci.data, nullptr);  // reset
      EXPECT_EQ(ci.content.inner.signerInfos.elements.size(), 0u);
      continue;
    }
    // The object owns a copy: the message may change afterwards, the spans stay.
    EXPECT_TRUE(ci.ownsData);
    // The object's buffer is its own, not the message's.
    EXPECT_NE(ci.data, message.bytes().data());
    ASSERT_EQ(ci.length, c.bytes.size());
    // Wiping the message after decoding must leave the object's copy as it was.
    std::fill(message.bytes().begin(), message.bytes().end(), BYTE{0});
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), ci.data));
    ASSERT_EQ(ci.content.inner.signerInfos.elements.size(), 1u);
    const CAsnSignerInfo& si = ci.content.inner.signerInfos.elements[0];
    const BYTE* begin = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(si.ContentSpan(&begin, &size));
    // The signer's span must lie inside the owned buffer.
    EXPECT_GE(begin, ci.data);
    EXPECT_LE(begin + size, ci.data + ci.length);
    // A second decode of another message replaces the first.
    FakeMessage other(detached);
    // DecodeFromMsg resets first, so the earlier message's buffer and members are dropped.
    ASSERT_EQ(ci.DecodeFromMsg(other), 0u);
    EXPECT_EQ(ci.length, detached.size());
  }
}

TEST_F(SignedDataTest, CadesSigningCertificateV2LeavesTheDefaultOutAndReadsAsSha256) {
  asn_testing::InstallTestHash();
  Bytes msg = ReadFileBytes(Sign("-binary -nodetach -cades -md sha256"));
  CAsnContentInfo<CAsnSignedData> ci;
  ASSERT_EQ(ci.DecodeAt(msg.data(), msg.size(), 1, 0), 0u);
  const CAsnSignerInfo si = ci.content.inner.signerInfos.GetAt(0);
  bool found = false;
  for (const CAsnAttribute& a : si.signedAttrs.elements) {
    // Only the SigningCertificateV2 attribute is checked; the test fails below if it is absent.
    if (!a.type.Is("1.2.840.113549.1.9.16.2.47")) continue;
    found = true;
    // The attribute's first value holds the SigningCertificateV2 encoding.
    const CAsnBlob& value = a.values.elements.at(0);
    CAsnSigningCertificateV2 sc;
    ASSERT_EQ(sc.DecodeAt(value.data, value.length, 1, 0), 0u);
    ASSERT_EQ(sc.certs.elements.size(), 1u);
    const CAsnESSCertIDv2 id = sc.certs.GetAt(0);
    // The producer leaves out the default hash algorithm, so the field decodes as absent.
    EXPECT_EQ(id.hashAlgorithm.data, nullptr);  // left out by the producer
    // With the field absent, HashAlgorithmOid still gives the SHA-256 identifier.
    EXPECT_STREQ(id.HashAlgorithmOid(), "2.16.840.1.101.3.4.2.1");
    const testing_support::ProcessResult dgst =
        RunProcess({"openssl", "dgst", "-sha256", "-r", dir_ / "cert.der"});
    ASSERT_TRUE(dgst.ok()) << dgst.err;
    const std::string& digest = dgst.out;
    std::string ours;
    // Turns certHash into lowercase hex, taking its length from the header value.
    for (DWORD i = 0; i < id.certHash.header.value; ++i) {
      char two[3];
      snprintf(two, sizeof two, "%02x", id.certHash.content[i]);
      ours += two;
    }
    // With -r, dgst prints the hex digest first, so its first 64 characters are the 32-octet
    // SHA-256 hash.
    EXPECT_EQ(ours, digest.substr(0, 64));
  }
  EXPECT_TRUE(found);
}

// A structurally complete SignedData with certificates, CRLs and unsigned attributes; its
// signature is not real (the parser does not verify).
const char kSyntheticConf[] = R"(asn1=SEQUENCE:ci
[ci]
type=OID:pkcs7-signedData
content=EXPLICIT:0,SEQUENCE:sd
[sd]
version=INTEGER:1
algs=SET:algs
encap=SEQUENCE:encap
certs=IMPLICIT:0,SEQUENCE:certs
crls=IMPLICIT:1,SEQUENCE:crls
signers=SET:signers
[algs]
a=SEQUENCE:sha256alg
[sha256alg]
oid=OID:sha256
null=NULL
[encap]
type=OID:pkcs7-data
[certs]
c1=SEQUENCE:fake1
c2=SEQUENCE:fake2
[fake1]
i=INTEGER:7
[fake2]
i=INTEGER:8
[crls]
r=SEQUENCE:fake1
[signers]
s1=SEQUENCE:si
s2=SEQUENCE:si2
[si]
version=INTEGER:1
sid=SEQUENCE:ias
digalg=SEQUENCE:sha256alg
signed=IMPLICIT:0,SEQUENCE:sattrs
sigalg=SEQUENCE:sha256alg
sig=FORMAT:HEX,OCTETSTRING:0102030405
unsigned=IMPLICIT:1,SEQUENCE:uattrs
[si2]
version=INTEGER:3
sid=IMPLICIT:0,FORMAT:HEX,OCTETSTRING:A1A2A3A4
digalg=SEQUENCE:sha256alg
sigalg=SEQUENCE:sha256alg
sig=FORMAT:HEX,OCTETSTRING:0607
[ias]
issuer=SEQUENCE:fake1
serial=INTEGER:5
[sattrs]
a1=SEQUENCE:sa1
[sa1]
type=OID:contentType
vals=SET:sv1
[sv1]
v=OID:pkcs7-data
[uattrs]
a1=SEQUENCE:ua1
a2=SEQUENCE:ua2
[ua1]
type=OID:1.2.840.113549.1.9.16.2.14
vals=SET:uv1
[uv1]
v=INTEGER:1
[ua2]
type=OID:1.2.840.113549.1.9.16.2.48
vals=SET:uv2
[uv2]
v=INTEGER:2
w=INTEGER:3
)";

TEST(SignedDataSyntheticTest, CertificatesCrlsUnsignedAttributesAndKeyIdSid) {
  ScratchFolder dir;
  ASSERT_TRUE(testing_support::WriteFileBytes(dir / "gen.cnf", kSyntheticConf));
  // asn1parse -genconf writes the DER that kSyntheticConf describes.
  ASSERT_TRUE(RunProcess({"openssl", "asn1parse", "-genconf", dir / "gen.cnf", "-noout", "-out",
                          dir / "msg.der"})
                  .ok());
  Bytes msg = ReadFileBytes(dir / "msg.der");
  CAsnContentInfo<CAsnSignedData> ci;
  ASSERT_EQ(ci.DecodeAt(msg.data(), msg.size(), 1, 0), 0u);
  // The synthetic message is checked against the same listing rules as the signed ones.
  ExpectSpansMatch(ci, msg, Parse(dir / "msg.der"));
  const CAsnSignedData& sd = ci.content.inner;
  EXPECT_EQ(sd.certificates.elements.size(), 2u);
  EXPECT_EQ(sd.crls.elements.size(), 1u);
  ASSERT_EQ(sd.signerInfos.elements.size(), 2u);
  // The SET is in DER order, so find each signer by its version.
  const bool first_is_v1 = sd.signerInfos.elements[0].version.value == 1;
  const CAsnSignerInfo& v1 = sd.signerInfos.elements[first_is_v1 ? 0 : 1];
  const CAsnSignerInfo& v3 = sd.signerInfos.elements[first_is_v1 ? 1 : 0];
  EXPECT_EQ(v3.version.value, 3);
  EXPECT_EQ(v1.unsignedAttrs.elements.size(), 2u);
  // si2 has neither signedAttrs nor unsignedAttrs, so both must decode as absent.
  EXPECT_EQ(v3.signedAttrs.data, nullptr);
  EXPECT_EQ(v3.unsignedAttrs.data, nullptr);
  // The encapsulated content has only its type, so no eContent.
  EXPECT_EQ(sd.encapContentInfo.eContent.data, nullptr);
  bool archive = false;
  for (const CAsnAttribute& a : v1.unsignedAttrs.elements) {
    if (!a.type.Is("1.2.840.113549.1.9.16.2.48")) continue;
    archive = true;
    // The second unsigned attribute is built with two values in its SET.
    EXPECT_EQ(a.values.elements.size(), 2u);
  }
  EXPECT_TRUE(archive);
}

TEST(SignedDataEdgeTest, NothingHereEncodesFromValues) {
  CAsnContentInfo<CAsnSignedData> ci;
  CAsnSignerInfo si;
  CAsnSet<CAsnAttribute> attrs;
  // 31 is what all three types give when asked to encode from their values.
  EXPECT_EQ(ci.EncodeValues(nullptr, 0, nullptr), 31u);
  EXPECT_EQ(si.EncodeValues(nullptr, 0, nullptr), 31u);
  EXPECT_EQ(attrs.EncodeValues(nullptr, 0, nullptr), 31u);
}

TEST(SignedDataEdgeTest, Table) {
  // Pieces: a SignedData body is version, digestAlgorithms, encapContentInfo, then the rest.
  const std::string ver = "02 01 01 ";
  const std::string algs = "31 00 ";
  const std::string encap = "30 0B 06 09 2A 86 48 86 F7 0D 01 07 01 ";  // id-data, no content
  const std::string signer =
      "30 18 02 01 01 30 05 30 00 02 01 01 30 03 06 01 2A 30 03 06 01 2A 04 02 AA BB ";
  // Wraps a body in a SEQUENCE, an explicit [0] and a ContentInfo with the signedData type. Every
  // length is one octet, so a body must stay under 128 octets.
  auto signed_data = [](const std::string& body) {
    Bytes b = FromHex(body);
    Bytes inner = FromHex("30");
    inner.push_back(static_cast<uint8_t>(b.size()));
    inner.insert(inner.end(), b.begin(), b.end());
    Bytes tag = FromHex("A0");
    tag.push_back(static_cast<uint8_t>(inner.size()));
    tag.insert(tag.end(), inner.begin(), inner.end());
    Bytes ci = FromHex("30");
    Bytes oid = FromHex("06 09 2A 86 48 86 F7 0D 01 07 02");
    // The ContentInfo's length covers the OID and the whole [0] element.
    ci.push_back(static_cast<uint8_t>(oid.size() + tag.size()));
    ci.insert(ci.end(), oid.begin(), oid.end());
    ci.insert(ci.end(), tag.begin(), tag.end());
    return ci;
  };
  struct Case {
    const char* what;
    Bytes msg;
    DWORD error;
    // The number of signers expected when the case decodes.
    size_t signers;
  } cases[] = {
      {"no certificates or crls", signed_data(ver + algs + encap + "31 1A " + signer), 0, 1},
      {"certificates as the last element", signed_data(ver + algs + encap + "A0 03 02 01 01"), 0,
       0},
      {"bytes after signerInfos are not read", signed_data(ver + algs + encap + "31 00 05 00"), 0,
       0},
      {"encapContentInfo is the last element", signed_data(ver + algs + encap), 41, 0},
      {"signerInfos missing after certificates", signed_data(ver + algs + encap + "A0 00 04 00"),
       32, 0},
      {"unknown sid form",
       signed_data(ver + algs + encap +
                   "31 13 30 11 02 01 01 04 00 30 03 06 01 2A 30 03 06 01 2A 04 00"),
       32, 0},
      {"malformed unsignedAttrs are ignored",
       signed_data(ver + algs + encap +
                   "31 1B 30 19 02 01 01 30 00 30 03 06 01 2A 30 03 06 01 2A 04 02 AA BB"
                   " A1 04 30 02 06 00"),
       0, 1},
      // The signer's own 41 (its signatureAlgorithm is missing) is an error, never the normal
      // end of signerInfos that would leave a message without signers.
      {"a signer ending after its digestAlgorithm",
       signed_data(ver + algs + encap + "31 11 30 0F 02 01 01 30 05 30 00 02 01 01 30 03 06 01 2A"),
       41, 0},
      {"id-data is not signed data", FromHex("30 0F 06 09 2A 86 48 86 F7 0D 01 07 01 A0 02 30 00"),
       32, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CAsnContentInfo<CAsnSignedData> ci;
    ASSERT_EQ(ci.DecodeAt(c.msg.data(), c.msg.size(), 1, 0), c.error) << ToHex(c.msg);
    // A failing case must leave the object reset.
    if (c.error) {
      EXPECT_EQ(ci.data, nullptr);
      continue;
    }
    EXPECT_EQ(ci.content.inner.signerInfos.elements.size(), c.signers);
    for (const CAsnSignerInfo& si : ci.content.inner.signerInfos.elements) {
      const BYTE* begin;
      DWORD size;
      // Every signer in the table has a signature and no usable unsigned attributes; the malformed
      // [1] case is reset too.
      EXPECT_TRUE(si.ContentSpan(&begin, &size));
      EXPECT_FALSE(si.UnsignedAttrsSpan(&begin, &size));
    }
  }
}

}  // namespace
