// DerBuilder against OpenSSL's encoder: lengths at every form boundary, OIDs, INTEGERs, the
// order of SET OF, and the sticky error.
#include "asn1/der_builder.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <string>
#include <vector>

#include "platform/crypt/ossl_ptr.h"

namespace {

using asn1::DerBuilder;
using asn1::Encode;

// OpensslOctetString: OpenSSL's DER of an OCTET STRING of `n` octets 0x5A.
std::vector<BYTE> OpensslOctetString(size_t n) {
  ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_new();
  std::vector<BYTE> value(n, 0x5A);
  ASN1_OCTET_STRING_set(s, value.data(), static_cast<int>(n));
  // The reference encoding comes from OpenSSL itself and is compared byte for byte.
  std::vector<BYTE> der = platform::crypt::ToDer(i2d_ASN1_OCTET_STRING, s);
  ASN1_OCTET_STRING_free(s);
  return der;
}

TEST(DerBuilderTest, LengthsAtEveryFormBoundaryAreOpensslsAndNestedOnesCloseThemselves) {
  // The sizes straddle each change of form: 127/128 moves from short to long, 255/256 from one to
  // two length octets, and 65535/65536 from two to three.
  for (size_t n : {0u, 1u, 127u, 128u, 255u, 256u, 65535u, 65536u, 70000u}) {
    SCOPED_TRACE(n);
    const std::vector<BYTE> value(n, 0x5A);
    const std::vector<BYTE> expected = OpensslOctetString(n);
    EXPECT_EQ(Encode([&](DerBuilder& b) { b.AddPrimitive(kAsnTagOctetString, value); }),
              expected);
    // Nested twice: the outer lengths are those of their contents as written.
    const std::vector<BYTE> nested = Encode([&](DerBuilder& b) {
      b.Add(kAsnTagSequence, [&](DerBuilder& seq) {
        seq.Add(AsnContextTag(0), [&](DerBuilder& tagged) {
          // The borrowed value outlives Encode, as AddBorrowedPrimitive requires.
          tagged.AddBorrowedPrimitive(kAsnTagOctetString, value);
        });
      });
    });
    const unsigned char* p = nested.data();
    platform::crypt::Asn1SequenceAnyPtr seq(
        d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(nested.size())));
    ASSERT_TRUE(seq);
    // p reaching the end shows that the outer length covers exactly the bytes written.
    EXPECT_EQ(p, nested.data() + nested.size());
    ASSERT_EQ(sk_ASN1_TYPE_num(seq.get()), 1);
    const ASN1_STRING* tagged = sk_ASN1_TYPE_value(seq.get(), 0)->value.sequence;
    // The [0] holds exactly OpenSSL's OCTET STRING.
    const std::vector<BYTE> inner(nested.end() - expected.size(), nested.end());
    EXPECT_EQ(inner, expected);
    EXPECT_GE(static_cast<size_t>(ASN1_STRING_length(tagged)), expected.size());
  }
}

TEST(DerBuilderTest, OidsAndIntegersAreOpensslsEncodings) {
  for (const char* oid : {"1.2.840.113549.1.7.2", "2.16.840.1.101.3.4.2.1", "1.3.14.3.2.26",
                          "2.999.1", "0.0", "1.2.840.10045.4.3.2"}) {
    SCOPED_TRACE(oid);
    // With the last argument 1, OBJ_txt2obj accepts numeric text only, so each OID is encoded from
    // its arcs.
    platform::crypt::Asn1ObjectPtr obj(OBJ_txt2obj(oid, 1));
    ASSERT_TRUE(obj);
    // 2.999.1 exercises the combined first arcs, 40*2+999 = 1079, which need more than one octet.
    EXPECT_EQ(asn1::EncodeOid(oid), platform::crypt::ToDer(i2d_ASN1_OBJECT, obj.get()));
  }
  for (std::uint64_t v :
       {0ull, 1ull, 127ull, 128ull, 255ull, 256ull, 0x7FFFFFFFull, 0x80000000ull}) {
    SCOPED_TRACE(v);
    platform::crypt::Asn1IntegerPtr i(ASN1_INTEGER_new());
    ASN1_INTEGER_set_uint64(i.get(), v);
    EXPECT_EQ(Encode([&](DerBuilder& b) { b.AddUnsigned(v); }),
              platform::crypt::ToDer(i2d_ASN1_INTEGER, i.get()));
  }
}

TEST(DerBuilderTest, SetOfMembersInDerOrder) {
  // X.690 11.6: compared as octet strings, a prefix first.
  const std::vector<std::vector<BYTE>> members = {
      {0x04, 0x02, 0x01, 0x02}, {0x02, 0x01, 0x05}, {0x04, 0x01, 0x01}, {0x02, 0x01, 0x04}};
  EXPECT_EQ(Encode([&](DerBuilder& b) { b.AddSetOf(kAsnTagSet, members); }),
            (std::vector<BYTE>{0x31, 0x0D, 0x02, 0x01, 0x04, 0x02, 0x01, 0x05, 0x04, 0x01, 0x01,
                               0x04, 0x02, 0x01, 0x02}));
}

TEST(DerBuilderTest, AnErrorSticksAndFinishGivesNothing) {
  struct Row {
    const char* comment;
    void (*write)(DerBuilder&);
  } rows[] = {
      {"malformed OID", [](DerBuilder& b) { b.AddOid("1.x.3"); }},
      {"first arc above 2", [](DerBuilder& b) { b.AddOid("3.1"); }},
      {"close without open", [](DerBuilder& b) { b.Close(); }},
      {"element left open", [](DerBuilder& b) { b.Open(kAsnTagSequence); }},
      {"error inside a child, then more",
       [](DerBuilder& b) {
         b.Add(kAsnTagSequence, [](DerBuilder& s) {
           s.AddOid("");
           s.AddNull();
         });
         // This add comes after the failure and must be ignored too.
         b.AddNull();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    DerBuilder b;
    row.write(b);
    // out starts non-empty to prove that Finish clears it on failure.
    std::vector<BYTE> out = {1, 2, 3};
    // "element left open" fails through the open-element check, not through ok_.
    EXPECT_FALSE(b.Finish(&out));
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
