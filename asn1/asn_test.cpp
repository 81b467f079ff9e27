// Tests of the element core: length octets, header reading, the cursor walk, skipping,
// bounds and ownership after encoding.
#include "asn1/asn.h"

#include <gtest/gtest.h>

#include "asn1/asn_composite.h"
#include "asn1/asn_containers.h"
#include "asn1/asn_primitive.h"
#include "asn1/testing/asn_test_support.h"

namespace {

using asn_testing::Bytes;
using asn_testing::FromHex;
using asn_testing::ToHex;

TEST(CAsnLengthTest, EncodesShortAndLongForms) {
  struct Case {
    DWORD value;
    const char* octets;
  } cases[] = {
      {0, "00"},                     // smallest short form
      {126, "7E"},                   // largest short form written
      {127, "81 7F"},                // kept long form for 127
      {128, "81 80"},                // first value that needs the long form in DER too
      {255, "81 FF"},                // largest one-octet long form
      {256, "82 01 00"},             // two octets
      {65536, "83 01 00 00"},        // three octets
      {16777216, "84 01 00 00 00"},  // four octets
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    CAsnLength len;
    ASSERT_EQ(len.Encode(c.value), 0u);
    EXPECT_EQ(ToHex(len.data, len.length), c.octets);
    EXPECT_TRUE(len.ownsData);
  }
}

TEST(CAsnLengthTest, DecodesEveryAcceptedFormAndRefusesOthers) {
  struct Case {
    const char* octets;
    DWORD error;
    DWORD value;
    DWORD length;
    bool indefinite;
  } cases[] = {
      {"7F", 0, 127, 1, false},                     // short form
      {"81 7F", 0, 127, 2, false},                  // long form of a small value is accepted
      {"82 00 05", 0, 5, 3, false},                 // leading zero octets are accepted
      {"84 FF FF FF FF", 0, 0xFFFFFFFF, 5, false},  // largest value
      {"80", 0, 0, 1, true},                        // indefinite, kept apart from 00
      {"00", 0, 0, 1, false},                       // empty contents
      {"85 01 00 00 00 00", 32, 0, 0, false},       // more than four length octets
      {"FF", 32, 0, 0, false},                      // reserved form
      {"82 01", 41, 0, 0, false},  // length octets cut off by the end of the buffer
      {"", 41, 0, 0, false},       // nothing at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.octets);
    Bytes b = FromHex(c.octets);
    const BYTE spare = 0;  // a real pointer for the empty buffer
    CAsnLength len;
    EXPECT_EQ(len.DecodeAt(b.empty() ? &spare : b.data(), b.size(), 1, 0), c.error);
    if (c.error) continue;
    EXPECT_EQ(len.value, c.value);
    EXPECT_EQ(len.length, c.length);
    EXPECT_EQ(len.indefinite, c.indefinite);
  }
}

TEST(CAsnTest, ReadHeaderChecksIdentifierOctet) {
  struct Case {
    const char* element;
    DWORD tag;
    DWORD error;
  } cases[] = {
      {"30 00", 0x30, 0},            // exact identifier
      {"31 00", 0x30, 32},           // SET where SEQUENCE is expected
      {"04 01 AA", 0x04, 0},         // primitive OCTET STRING
      {"24 03 04 01 AA", 0x04, 0},   // constructed OCTET STRING is BER
      {"22 03 03 01 00", 0x02, 32},  // constructed variant of anything else is refused
      {"A1 00", 0, 0},               // tag 0: any identifier
      {"1F 20 00", 0, 32},           // multi-octet identifiers are not read
      {"00 00", 0, 32},              // end-of-contents is no element
      {"02 80 00 00", 0, 32},        // indefinite length on a primitive element
      {"30 05 02 01 01", 0x30, 41},  // contents run past the end of the buffer
      {"", 0x30, 41},                // empty buffer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    Bytes b = FromHex(c.element);
    const BYTE spare = 0;  // a real pointer for the empty buffer
    CAsnBlob blob;
    EXPECT_EQ(blob.DecodeAt(b.empty() ? &spare : b.data(), b.size(), 1, c.tag), c.error);
    if (!c.error) {
      EXPECT_EQ(blob.length, b.size());
    } else {
      EXPECT_EQ(blob.data, nullptr);
    }
  }
}

TEST(CAsnTest, IndefiniteFormEndsWithEndOfContentsAndGetsItsRealLength) {
  // SEQUENCE (indefinite) { INTEGER 1, INTEGER 2 } 00 00, followed by a stray octet.
  Bytes b = FromHex("30 80 02 01 01 02 01 02 00 00 FF");
  CAsnSequence<CAsnInteger> seq;
  ASSERT_EQ(seq.DecodeAt(b.data(), b.size(), 1, 0), 0u);
  ASSERT_EQ(seq.elements.size(), 2u);
  EXPECT_EQ(seq.elements[0].value, 1);
  EXPECT_EQ(seq.elements[1].value, 2);
  EXPECT_EQ(seq.length, 10u);
  EXPECT_TRUE(seq.header.indefinite);
}

TEST(CAsnTest, EmptyContentsIsNotTheIndefiniteForm) {
  // 30 00 followed by an INTEGER that is not part of it.
  Bytes b = FromHex("30 00 02 01 05");
  CAsnSequence<CAsnBlob> seq;
  ASSERT_EQ(seq.DecodeAt(b.data(), b.size(), 1, 0), 0u);
  EXPECT_TRUE(seq.elements.empty());
  EXPECT_EQ(seq.length, 2u);
  EXPECT_FALSE(seq.header.indefinite);
}

TEST(CAsnTest, DecodeChildOnTheLastMemberGives41AndKeepsTheCursor) {
  Bytes b = FromHex("30 06 02 01 05 02 01 06");
  CAsnBlob parent;
  ASSERT_EQ(parent.DecodeAt(b.data(), b.size(), 1, 0), 0u);
  const BYTE* cursor = b.data() + 2;
  CAsnInteger first, second;
  EXPECT_EQ(first.DecodeChild(parent, &cursor, 1, 0), 0u);
  EXPECT_EQ(cursor, b.data() + 5);
  EXPECT_EQ(second.DecodeChild(parent, &cursor, 1, 0), 41u);
  EXPECT_EQ(cursor, b.data() + 5);
  EXPECT_EQ(first.value, 5);
  EXPECT_EQ(second.value, 6);
}

TEST(CAsnTest, SkipElementStepsOverOrEntersOnlyTheExactIdentifier) {
  Bytes b = FromHex("30 09 30 03 02 01 01 A0 02 05 00");
  CAsnBlob parent;
  ASSERT_EQ(parent.DecodeAt(b.data(), b.size(), 1, 0), 0u);
  const BYTE* cursor = b.data() + 2;
  EXPECT_EQ(parent.SkipElement(0x31, true, &cursor), 32u);  // other identifier
  EXPECT_EQ(cursor, b.data() + 2);
  EXPECT_EQ(parent.SkipElement(0x30, true, &cursor), 0u);  // whole element
  EXPECT_EQ(cursor, b.data() + 7);
  EXPECT_EQ(parent.SkipElement(0x80, false, &cursor), 32u);  // A0 is not 80
  EXPECT_EQ(parent.SkipElement(0xA0, false, &cursor), 0u);   // enter [0]
  EXPECT_EQ(cursor, b.data() + 9);
  EXPECT_EQ(parent.SkipElement(0x05, true, &cursor), 41u);  // last element of the parent
  EXPECT_EQ(cursor, b.data() + 9);
}

TEST(CAsnTest, AdvanceCursorRefusesZeroStepsAndOverruns) {
  Bytes b = FromHex("30 06 02 01 05 02 01 06");
  CAsnBlob parent;
  ASSERT_EQ(parent.DecodeAt(b.data(), b.size(), 1, 0), 0u);
  const BYTE* cursor = b.data() + 2;
  EXPECT_EQ(parent.AdvanceCursor(0, &cursor), 32u);  // would never end
  EXPECT_EQ(parent.AdvanceCursor(7, &cursor), 32u);  // past the parent's contents
  EXPECT_EQ(cursor, b.data() + 2);
  EXPECT_EQ(parent.AdvanceCursor(3, &cursor), 0u);
  EXPECT_EQ(parent.AdvanceCursor(3, &cursor), 41u);  // exactly the end
  EXPECT_EQ(cursor, b.data() + 5);
  CAsnBlob empty;
  EXPECT_EQ(empty.AdvanceCursor(1, &cursor), 32u);  // no element
}

TEST(CAsnTest, AllocatedBufferShorterThanTheHeaderSaysGives41) {
  Bytes b = FromHex("30 05 02 01 01");
  CAsnSequence<CAsnInteger> seq;
  ASSERT_EQ(seq.Allocate(static_cast<DWORD>(b.size())), 0u);
  std::copy(b.begin(), b.end(), seq.MutableData());
  EXPECT_EQ(seq.Decode(1, 0), 41u);

  CAsnSequence<CAsnInteger> ok;
  Bytes good = FromHex("30 03 02 01 01");
  ASSERT_EQ(ok.Allocate(static_cast<DWORD>(good.size())), 0u);
  std::copy(good.begin(), good.end(), ok.MutableData());
  ASSERT_EQ(ok.Decode(1, 0), 0u);
  EXPECT_TRUE(ok.ownsData);
  EXPECT_EQ(ok.elements.at(0).data, ok.data + 2);
  EXPECT_FALSE(ok.elements[0].ownsData);
}

TEST(CAsnTest, EncodedMembersPointIntoTheParentsOneBuffer) {
  CAsnAlgorithmIdentifier alg;
  ASSERT_EQ(alg.Encode("1.3.14.3.2.26"), 0u);
  EXPECT_EQ(ToHex(alg.data, alg.length), "30 09 06 05 2B 0E 03 02 1A 05 00");
  EXPECT_TRUE(alg.ownsData);
  EXPECT_EQ(alg.header.data, alg.data + 1);
  EXPECT_FALSE(alg.header.ownsData);
  EXPECT_EQ(alg.algorithm.data, alg.data + 2);
  EXPECT_FALSE(alg.algorithm.ownsData);
  EXPECT_EQ(alg.algorithm.header.data, alg.data + 3);
  EXPECT_STREQ(alg.algorithm.text.get(), "1.3.14.3.2.26");
}

TEST(CAsnTest, FailedEncoderLeavesTheObjectEmpty) {
  CAsnAlgorithmIdentifier alg;
  ASSERT_EQ(alg.Encode("1.2.3"), 0u);
  EXPECT_EQ(alg.Encode(""), 31u);
  EXPECT_EQ(alg.data, nullptr);
  EXPECT_EQ(alg.length, 0u);
  EXPECT_EQ(alg.algorithm.data, nullptr);
}

TEST(CAsnTest, CountDigits) {
  EXPECT_EQ(CAsn::CountDigits(0, 8), 1u);
  EXPECT_EQ(CAsn::CountDigits(255, 8), 1u);
  EXPECT_EQ(CAsn::CountDigits(256, 8), 2u);
  EXPECT_EQ(CAsn::CountDigits(0xFFFFFFFF, 8), 4u);
  EXPECT_EQ(CAsn::CountDigits(127, 7), 1u);
  EXPECT_EQ(CAsn::CountDigits(128, 7), 2u);
  EXPECT_EQ(CAsn::CountDigits64(~0ull, 7), 10u);
}

TEST(CAsnTest, CopyOfABlobTakesOverItsBuffer) {
  Bytes b = FromHex("04 01 AA");
  CAsnBlob source;
  ASSERT_EQ(source.Encode(b.data(), 3), 0u);
  CAsnBlob copy(source);
  EXPECT_TRUE(copy.ownsData);
  EXPECT_FALSE(source.ownsData);
  EXPECT_EQ(copy.data, source.data);
}

}  // namespace
