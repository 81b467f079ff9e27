// Tests of the containers and the shared composite types.
#include "asn1/asn_composite.h"

#include <gtest/gtest.h>

#include "asn1/testing/asn_test_support.h"

namespace {

using asn_testing::Bytes;
using asn_testing::FromHex;
using asn_testing::ToHex;

// Renders the object's whole encoding, from data for length octets, as spaced hex, the form every
// expectation in this file is written in.
std::string Hex(const CAsn& a) { return ToHex(a.data, a.length); }

// Decodes with flags 1 at the start of the buffer; the default tag 0 keeps the object's own
// identifier octet, since the Decode methods choose `tag ? tag : Id`.
template <class T>
DWORD DecodeHex(T& object, const Bytes& b, DWORD tag = 0) {
  return object.DecodeAt(b.data(), b.size(), 1, tag);
}

TEST(CAsnSetTest, ElementsAreViewsAndASecondDecodeReplacesThem) {
  // Two INTEGERs of three octets each follow the two-octet header, so element 0 starts at offset 2
  // and element 1 at offset 5 (2 + 3).
  Bytes b = FromHex("31 06 02 01 01 02 01 02");
  CAsnSet<CAsnBlob> set;
  ASSERT_EQ(DecodeHex(set, b), 0u);
  ASSERT_EQ(set.elements.size(), 2u);
  // Element addresses inside b, and ownsData being false, show that decoded elements are views on
  // the caller's buffer rather than copies.
  EXPECT_EQ(set.elements[0].data, b.data() + 2);
  EXPECT_EQ(set.elements[0].length, 3u);
  EXPECT_EQ(set.elements[1].data, b.data() + 5);
  EXPECT_FALSE(set.elements[1].ownsData);
  Bytes one = FromHex("31 03 04 01 AA");
  // Decode empties elements before reading, so only the one OCTET STRING of the new buffer remains
  // and none of the two earlier INTEGERs linger.
  ASSERT_EQ(DecodeHex(set, one), 0u);
  ASSERT_EQ(set.elements.size(), 1u);
  EXPECT_EQ(Hex(set.GetAt(0)), "04 01 AA");
  EXPECT_EQ(set.GetAt(5).data, nullptr);  // out of range: an empty element
  Bytes empty = FromHex("31 00 04 01 AA");
  // 31 00 is an empty SET followed by other octets; Decode returns as soon as the cursor meets the
  // end of contents, so the set has no elements and its length covers only its two header octets.
  ASSERT_EQ(DecodeHex(set, empty), 0u);
  EXPECT_TRUE(set.elements.empty());
  EXPECT_EQ(set.length, 2u);
}

TEST(CAsnSequenceTest, EncodeValuesOfElementTypesWithoutASingleInputEncoder) {
  CAsnSequence<CAsnBlob> blobs;
  // With no records the loop in EncodeEach never runs, so a null record array is never read and
  // BuildRange writes just the empty SEQUENCE OF.
  ASSERT_EQ(blobs.EncodeValues(nullptr, 0, nullptr), 0u);
  EXPECT_EQ(Hex(blobs), "30 00");
  const void* record = nullptr;
  // CAsnBlob offers no EncodeFromRecord, so the element lambda takes its last branch and returns
  // 6; EncodeEach then resets the object, leaving data null.
  EXPECT_EQ(blobs.EncodeValues(&record, 1, nullptr), 6u);
  EXPECT_EQ(blobs.data, nullptr);
  CAsnSequence<CAsnOctetString> strings;
  // OCTET STRING elements have a branch of their own and return 31 instead of 6.
  EXPECT_EQ(strings.EncodeValues(&record, 1, nullptr), 31u);
}

TEST(CAsnTagTest, WrapsOneMember) {
  CAsnTag<0xA0, CAsnInteger> tag;
  ASSERT_EQ(tag.inner.Encode(5), 0u);
  ASSERT_EQ(tag.EncodeInner(), 0u);
  // INTEGER 5 encodes as 02 01 05, three octets, so the tag header is A0 03.
  EXPECT_EQ(Hex(tag), "A0 03 02 01 05");
  // After EncodeInner the member's data points into the tag's buffer, two octets in, just past A0
  // 03.
  EXPECT_EQ(tag.inner.data, tag.data + 2);
  CAsnTag<0xA0, CAsnInteger> empty;
  // A member that was never encoded still yields a tag, with empty contents.
  ASSERT_EQ(empty.EncodeInner(), 0u);
  EXPECT_EQ(Hex(empty), "A0 00");
  CAsnTag<0xA0, CAsnInteger> back;
  Bytes b = FromHex("A0 03 02 01 05");
  ASSERT_EQ(DecodeHex(back, b), 0u);
  EXPECT_EQ(back.inner.value, 5);
}

// Encode always writes NULL parameters; for SHA-1 the 09 length is 7 OID octets (06 05 plus five)
// and the two octets of 05 00.
TEST(CAsnAlgorithmIdentifierTest, EncodesNullParametersAndReadsWithOrWithout) {
  struct Case {
    const char* oid;
    const char* der;
  } cases[] = {
      {"1.3.14.3.2.26", "30 09 06 05 2B 0E 03 02 1A 05 00"},
      {"2.16.840.1.101.3.4.2.1", "30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oid);
    CAsnAlgorithmIdentifier a;
    ASSERT_EQ(a.Encode(c.oid), 0u);
    EXPECT_EQ(Hex(a), c.der);
  }
  // Both forms name the same OID, and decoding accepts parameters that are absent as well as NULL.
  const char* forms[] = {"30 0B 06 09 60 86 48 01 65 03 04 02 01",         // no parameters
                         "30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00"};  // NULL
  for (const char* f : forms) {
    SCOPED_TRACE(f);
    CAsnAlgorithmIdentifier a;
    ASSERT_EQ(DecodeHex(a, FromHex(f)), 0u);
    EXPECT_STREQ(a.algorithm.text.get(), "2.16.840.1.101.3.4.2.1");
  }
}

// seconds is a plain INTEGER while millis and micros carry the context tags 80 and 81; a member
// absent from the input reads as 0.
TEST(CAsnAccuracyTest, ReadsEachOptionalMember) {
  struct Case {
    const char* der;
    LONG seconds, millis, micros;
  } cases[] = {
      {"30 06 02 01 01 80 01 64", 1, 100, 0},         // seconds and millis
      {"30 03 80 01 05", 0, 5, 0},                    // millis only
      {"30 09 02 01 02 80 01 03 81 01 04", 2, 3, 4},  // all three
      {"30 03 81 01 07", 0, 0, 7},                    // micros only
      {"30 00", 0, 0, 0},                             // nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.der);
    CAsnAccuracy a;
    ASSERT_EQ(DecodeHex(a, FromHex(c.der)), 0u);
    EXPECT_EQ(a.seconds.value, c.seconds);
    EXPECT_EQ(a.millis.value, c.millis);
    EXPECT_EQ(a.micros.value, c.micros);
  }
}

// Encode turns an error number into status 0 alone or status 2 plus a failInfo BIT STRING; for 42,
// 03 02 07 80 has seven unused bits and the value octet 80, so only bit 0 is set.
TEST(CAsnPKIStatusInfoTest, EncodesStatusAndFailInfo) {
  struct Case {
    DWORD error;
    const char* der;
  } cases[] = {
      {0, "30 03 02 01 00"},                       // granted
      {42, "30 07 02 01 02 03 02 07 80"},          // badAlg
      {7007, "30 08 02 01 02 03 03 00 00 01"},     // unacceptedPolicy
      {2, "30 0A 02 01 02 03 05 06 00 00 00 40"},  // systemFailure
      {32, "30 07 02 01 02 03 02 02 04"},          // badDataFormat
      {1234, "30 07 02 01 02 03 02 05 20"},        // anything else: badRequest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    CAsnPKIStatusInfo s;
    ASSERT_EQ(s.Encode(c.error), 0u);
    EXPECT_EQ(Hex(s), c.der);
  }
}

TEST(CAsnPKIStatusInfoTest, Decodes) {
  struct Case {
    const char* der;
    DWORD error;
    LONG status;
    bool fail_info;
    LONG bit;
  } cases[] = {
      {"30 03 02 01 00", 0, 0, false, 0},                   // status only
      {"30 07 02 01 02 03 02 07 80", 0, 2, true, 0},        // with failInfo
      {"30 09 02 01 02 30 00 03 02 05 20", 0, 2, true, 2},  // with statusString
      {"30 05 02 01 02 30 00", 0, 2, false, 0},             // statusString last
      {"30 06 02 01 02 03 01 09", 0, 2, false, 0},          // malformed failInfo is ignored
      {"30 03 02 01 FF", 32, 0, false, 0},                  // negative status
      {"30 00", 32, 0, false, 0},                           // no status
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.der);
    CAsnPKIStatusInfo s;
    ASSERT_EQ(DecodeHex(s, FromHex(c.der)), c.error);
    // Failing cases check only the returned number, not the members.
    if (c.error) continue;
    EXPECT_EQ(s.status.value, c.status);
    // A null failInfo means the member was absent or, as in the malformed case, dropped without
    // failing the decode.
    EXPECT_EQ(s.failInfo.data != nullptr, c.fail_info);
    if (c.fail_info) {
      EXPECT_EQ(s.failInfo.index, c.bit);
    }
  }
}

TEST(CAsnEncapsulatedContentInfoTest, TypeAloneOrWithContent) {
  CAsnEncapsulatedContentInfo e;
  ASSERT_EQ(DecodeHex(e, FromHex("30 0B 06 09 2A 86 48 86 F7 0D 01 07 01")), 0u);
  EXPECT_STREQ(e.eContentType.text.get(), "1.2.840.113549.1.7.1");
  EXPECT_EQ(e.eContent.data, nullptr);
  Bytes with = FromHex("30 12 06 09 2A 86 48 86 F7 0D 01 07 01 A0 05 04 03 61 62 63");
  ASSERT_EQ(DecodeHex(e, with), 0u);
  // eContent starts at offset 13, the two header octets plus the eleven OID octets (06 09 and
  // nine), on its A0 tag.
  EXPECT_EQ(e.eContent.data, with.data() + 13);
  // The inner OCTET STRING holds the three octets 61 62 63.
  EXPECT_EQ(e.eContent.inner.ValueSize(), 3u);
}

TEST(CAsnMessageImprintTest, DecodesAndNeedsTheHash) {
  Bytes b = FromHex("30 11 30 09 06 05 2B 0E 03 02 1A 05 00 04 04 01 02 03 04");
  CAsnMessageImprint m;
  ASSERT_EQ(DecodeHex(m, b), 0u);
  EXPECT_STREQ(m.hashAlgorithm.algorithm.text.get(), "1.3.14.3.2.26");
  // header.value is the length of the OCTET STRING, here 4.
  EXPECT_EQ(m.hashedMessage.header.value, 4u);
  // Without hashedMessage the contents end early, giving 41.
  EXPECT_EQ(DecodeHex(m, FromHex("30 0B 30 09 06 05 2B 0E 03 02 1A 05 00")), 41u);
}

TEST(CAsnMessageImprintTest, EncodesFromAFinishedHash) {
  // Installs a factory so that NewAsnHash returns a hash object rather than null.
  asn_testing::InstallTestHash();
  std::unique_ptr<IAsnHash> hash = NewAsnHash();
  const BYTE abc[] = {'a', 'b', 'c'};
  ASSERT_EQ(hash->ComputeByOid("2.16.840.1.101.3.4.2.1", abc, 3), 0u);
  CAsnMessageImprint m;
  ASSERT_EQ(m.Encode(*hash), 0u);
  // 30 31 is 49 content octets: 15 for the AlgorithmIdentifier (30 0D plus 13) and 34 for the hash
  // (04 20 plus 32).
  EXPECT_EQ(ToHex(m.data, 19), "30 31 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00 04 20");
  // The 32 digest octets are compared with the hash's own value, not with a fixed string.
  EXPECT_EQ(ToHex(m.data + 19, 32), ToHex(hash->HashValue(), 32));
}

TEST(CAsnAttributeTest, KeepsValuesRawAndNeedsThem) {
  Bytes b = FromHex("30 0D 06 05 2B 0E 03 02 1A 31 04 04 02 AA BB");
  CAsnAttribute a;
  ASSERT_EQ(DecodeHex(a, b), 0u);
  ASSERT_EQ(a.values.elements.size(), 1u);
  EXPECT_EQ(Hex(a.values.elements[0]), "04 02 AA BB");
  // An Attribute whose values SET is absent fails with 41.
  EXPECT_EQ(DecodeHex(a, FromHex("30 07 06 05 2B 0E 03 02 1A")), 41u);
}

}  // namespace
