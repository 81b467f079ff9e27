// Edits of a message made by `openssl cms -sign`: outside the element changed and the length
// octets of the elements around it every byte stays, the result parses, and openssl still
// verifies it.
#include "crypto/cms/signed_data_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "asn1/asn_oids.h"
#include "crypto/cms/testing/cms_test_support.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using cms_testing::ByteVector;
using cms_testing::Tlv;
using vardec::cms::Bytes;
using vardec::cms::SignedMessage;
using vardec::cms::TopLevel;

// A half-open range [begin, end) of offsets into a byte vector.
struct Range {
  size_t begin;
  size_t end;
};

// The offsets of a header's length octets, e.g. a header at base+4 with two length octets gives
// {4, 6}.
Range LengthOctets(const CAsnLength& header, const BYTE* base) {
  return {static_cast<size_t>(header.data - base),
          static_cast<size_t>(header.data - base) + header.length};
}

// ExpectOnlyLengthsAndElementChanged: `result` is `original` with [changed.begin, changed.end)
// replaced by `element` and the length octets `lengths` (in order) replaced by others in the
// shortest definite form; nothing else differs.
void ExpectOnlyLengthsAndElementChanged(const ByteVector& original, const ByteVector& result,
                                        const std::vector<Range>& lengths, Range changed,
                                        const ByteVector& element) {
  // Two cursors are needed because a rewritten length or the new element may be longer or shorter
  // than the bytes it replaces.
  size_t at = 0;      // in original
  size_t out_at = 0;  // in result
  // Checks that original[at, until) appears unchanged at out_at in result, then moves both cursors
  // past it.
  auto same = [&](size_t until) {
    const size_t n = until - at;
    ASSERT_LE(out_at + n, result.size());
    EXPECT_TRUE(
        std::equal(original.begin() + at, original.begin() + until, result.begin() + out_at))
        << "kept octets " << at << ".." << until << " differ";
    out_at += n;
    at = until;
  };
  // The ranges must be ascending and must all lie before changed.begin; the chains given are
  // outermost first, so the headers come in byte order.
  for (const Range& r : lengths) {
    same(r.begin);
    // A definite length in the shortest form.
    ASSERT_LT(out_at, result.size());
    const BYTE first = result[out_at];
    // 0x80 + N starts a long form of 1 + N octets, e.g. 0x82 means three octets; anything below
    // 0x80 is a single octet.
    const size_t n = first < 0x80 ? 1 : 1 + (first & 0x7F);
    if (first > 0x80) {
      EXPECT_NE(result[out_at + 1], 0) << "a leading zero octet";
    }
    // A value below 0x80 after 0x81 would have fit in the short form.
    if (first == 0x81) {
      EXPECT_GE(result[out_at + 1], 0x80) << "long form for a short length";
    }
    out_at += n;
    at = r.end;
  }
  // After the last header, the bytes up to the change are kept, and then the element must appear
  // exactly.
  same(changed.begin);
  ASSERT_LE(out_at + element.size(), result.size());
  EXPECT_TRUE(std::equal(element.begin(), element.end(), result.begin() + out_at));
  out_at += element.size();
  at = changed.end;
  // The tail is kept, and result must end right where it ends.
  same(original.size());
  EXPECT_EQ(out_at, result.size());
}

class SignedDataEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Non-ASCII text, so the content is not plain ASCII.
    EXPECT_TRUE(testing_support::WriteFileBytes(dir_ / "data.txt", "Upravovaná zpráva\n"));
  }

  // Signs data.txt attached in binary DER with openssl; extra adds the signer arguments, and each
  // call overwrites msg.der.
  ByteVector Sign(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"cms",      "-sign",
                                     "-binary",  "-nodetach",
                                     "-in",      (dir_ / "data.txt").string(),
                                     "-outform", "DER",
                                     "-out",     (dir_ / "msg.der").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_TRUE(cms_testing::Openssl(args));
    return testing_support::ReadFileBytes(dir_ / "msg.der");
  }
  // The arguments for one signer; repeating them, as the first test does, gives a message with
  // several signers.
  std::vector<std::string> Signer(const std::string& name) {
    return {"-signer", cms_testing::Pki(name + ".cert.pem").string(), "-inkey",
            cms_testing::Pki(name + ".key.pem").string()};
  }

  testing_support::ScratchFolder scratch_{"nodrim-cms-edit-"};
  fs::path dir_ = scratch_.path();
};

// An unsigned attribute of a private arc (its value any element).
ByteVector Unsigned(BYTE n) {
  // The OID ends in n and the value is an INTEGER n, e.g. n = 7 gives 1.3.6.1.4.1.99999.7 with
  // value 02 01 07.
  return cms_testing::AttributeOf("1.3.6.1.4.1.99999." + std::to_string(n), {0x02, 0x01, n});
}

// Both signers of one message are edited in turn, and each edit must leave the other signer and
// every byte outside its signer's headers alone.
TEST_F(SignedDataEditTest, UnsignedAttributesOfEachSignerAddedReplacedAndRemoved) {
  std::vector<std::string> args = Signer("sign");
  for (const std::string& a : Signer("revoked")) args.push_back(a);
  const ByteVector original = Sign(args);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("signer " + std::to_string(i));
    // Parsed again on each pass; the edits work on new buffers, so original stays as openssl wrote
    // it.
    std::unique_ptr<SignedMessage> m = SignedMessage::Parse(original, nullptr);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->SignerCount(), 2u);
    const BYTE* base = original.data();
    const auto& ci = m->parsed();
    const CAsnSignedData& sd = m->signedData();
    const CAsnSignerInfo& si = sd.signerInfos.elements[i];
    // The five headers that enclose signer i, outermost first; these are the only length octets an
    // unsigned-attribute edit may rewrite.
    const std::vector<Range> chain = {
        LengthOctets(ci.header, base), LengthOctets(ci.content.header, base),
        LengthOctets(sd.header, base), LengthOctets(sd.signerInfos.header, base),
        LengthOctets(si.header, base)};
    // The openssl signer has no unsigned attributes, so the new [1] goes at the end of its
    // contents, an empty changed range at end.
    const size_t end = static_cast<size_t>(si.ContentEnd() - base);

    // Added: a large list, so that lengths around it change form.
    std::vector<ByteVector> attrs;
    // Forty attributes make several hundred bytes, so the new element and the lengths around it
    // need the long form.
    for (BYTE n = 1; n <= 40; ++n) attrs.push_back(Unsigned(n));
    ByteVector added;
    ASSERT_TRUE(vardec::cms::ReplaceUnsignedAttrList(*m, i, attrs, &added));
    ByteVector element;
    for (const ByteVector& a : attrs) element.insert(element.end(), a.begin(), a.end());
    // The expected element is built apart from the code under test, keeping the given order.
    element = Tlv(0xA1, element);
    ExpectOnlyLengthsAndElementChanged(original, added, chain, {end, end}, element);
    // Unsigned attributes lie outside what is signed, so both signatures still verify.
    EXPECT_TRUE(cms_testing::OpensslCmsVerify(dir_, added));

    // Replaced, in the edited message.
    std::unique_ptr<SignedMessage> m2 = SignedMessage::Parse(added, nullptr);
    ASSERT_TRUE(m2);
    ASSERT_EQ(m2->Signer(i)->unsignedAttributes.size(), 40u);
    // The last attribute is the fortieth, which shows the order was kept, and the other signer
    // still has none.
    EXPECT_EQ(m2->Signer(i)->unsignedAttributes[39].oid, "1.3.6.1.4.1.99999.40");
    EXPECT_TRUE(m2->Signer(1 - i)->unsignedAttrs.empty());
    const ByteVector one = Tlv(0xA1, Unsigned(7));
    ByteVector replaced;
    // m2 now has a [1] for signer i, so this call replaces that span instead of inserting.
    ASSERT_TRUE(vardec::cms::ReplaceUnsignedAttrs(*m2, i, one, &replaced));
    std::unique_ptr<SignedMessage> m3 = SignedMessage::Parse(replaced, nullptr);
    ASSERT_TRUE(m3);
    ASSERT_EQ(m3->Signer(i)->unsignedAttributes.size(), 1u);
    EXPECT_TRUE(cms_testing::OpensslCmsVerify(dir_, replaced));

    // Removed again: the original bytes.
    ByteVector removed;
    ASSERT_TRUE(vardec::cms::ReplaceUnsignedAttrs(*m3, i, {}, &removed));
    // Removing the attributes brings every enclosing length back to the value openssl wrote, in
    // the same form, so the bytes match exactly.
    EXPECT_EQ(removed, original);
  }
  std::unique_ptr<SignedMessage> m = SignedMessage::Parse(original, nullptr);
  ByteVector out;
  // Index 2 is past the last of the two signers.
  EXPECT_FALSE(vardec::cms::ReplaceUnsignedAttrs(*m, 2, Tlv(0xA1, Unsigned(1)), &out));
  // 0x31 is a SET, not the [1] the call requires.
  EXPECT_FALSE(vardec::cms::ReplaceUnsignedAttrs(*m, 0, Tlv(0x31, Unsigned(1)), &out));
}

// Edits at SignedData's own level change only the three outer length headers and the element's
// span.
TEST_F(SignedDataEditTest, TopLevelElementsReplacedAndAdded) {
  const ByteVector original = Sign(Signer("sign"));
  std::unique_ptr<SignedMessage> m = SignedMessage::Parse(original, nullptr);
  ASSERT_TRUE(m);
  const BYTE* base = original.data();
  const auto& ci = m->parsed();
  const CAsnSignedData& sd = m->signedData();
  const std::vector<Range> chain = {LengthOctets(ci.header, base),
                                    LengthOctets(ci.content.header, base),
                                    LengthOctets(sd.header, base)};
  // The openssl message has no crls, so the first row must add them, placed after the
  // certificates.
  ASSERT_FALSE(sd.crls.data);
  const size_t certs_begin = static_cast<size_t>(sd.certificates.data - base);
  // length here covers the whole certificates element, so [certs_begin, certs_end) is the span a
  // replacement or removal covers.
  const size_t certs_end = certs_begin + sd.certificates.length;

  const ByteVector crl =
      testing_support::ReadFileBytes(cms_testing::Pki("intermediate-ca.crl.der"));
  ASSERT_FALSE(crl.empty());
  const ByteVector sign = testing_support::ReadFileBytes(cms_testing::Pki("sign.cert.der"));
  const ByteVector ca =
      testing_support::ReadFileBytes(cms_testing::Pki("intermediate-ca.cert.der"));
  // Each row gives the expected changed span and the certificate and CRL counts after the edit.
  struct Row {
    const char* comment;
    TopLevel which;
    ByteVector element;
    Range changed;
    size_t certificates;  // after the edit
    size_t crls;
  } rows[] = {
      {"crls added after the certificates",
       TopLevel::kCrls,
       Tlv(0xA1, crl),
       {certs_end, certs_end},
       1,
       1},
      {"certificates replaced by two",
       TopLevel::kCertificates,
       Tlv(0xA0, cms_testing::Concat({sign, ca})),
       {certs_begin, certs_end},
       2,
       0},
      {"certificates removed", TopLevel::kCertificates, {}, {certs_begin, certs_end}, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    const vardec::cms::TopLevelEdit edit{row.which, row.element};
    ByteVector out;
    ASSERT_TRUE(vardec::cms::EditTopLevel(*m, {&edit, 1}, &out));
    ExpectOnlyLengthsAndElementChanged(original, out, chain, row.changed, row.element);
    std::unique_ptr<SignedMessage> edited = SignedMessage::Parse(out, nullptr);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->Certificates().size(), row.certificates);
    EXPECT_EQ(edited->Crls().size(), row.crls);
    // Verification runs only while certificates remain; after removal, the message no longer
    // carries the signer's certificate.
    if (row.certificates > 0) {
      EXPECT_TRUE(cms_testing::OpensslCmsVerify(dir_, out));
    }
  }
  // A required element cannot go, an element must carry its own tag, each is named once.
  const ByteVector crls = Tlv(0xA1, crl), wrong_tag = Tlv(0xA0, crl);
  // Removing signerInfos, which is required, is refused, and so is a CRL list tagged as
  // certificates (0xA0).
  const vardec::cms::TopLevelEdit bad[] = {
      {TopLevel::kSignerInfos, {}},
      {TopLevel::kCrls, wrong_tag},
  };
  ByteVector out;
  for (const auto& e : bad) EXPECT_FALSE(vardec::cms::EditTopLevel(*m, {&e, 1}, &out));
  // Naming crls twice in one call is refused, even with identical elements.
  const vardec::cms::TopLevelEdit twice[] = {{TopLevel::kCrls, crls}, {TopLevel::kCrls, crls}};
  EXPECT_FALSE(vardec::cms::EditTopLevel(*m, twice, &out));
}

}  // namespace
