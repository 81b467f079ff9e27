// Tests of the leaf types against the encodings `openssl asn1parse -genstr` makes.
#include "asn1/asn_primitive.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "asn1/asn_containers.h"
#include "asn1/asn_octet_string.h"
#include "asn1/asn_oid.h"
#include "asn1/testing/asn_test_support.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_folder.h"

namespace {

using asn_testing::Bytes;
using asn_testing::FromHex;
using asn_testing::GenStr;
using asn_testing::ToHex;

// Hex covers the whole element: identifier, length octets and contents.
std::string Hex(const CAsn& a) { return ToHex(a.data, a.length); }

template <class T>
DWORD DecodeHex(T& object, const Bytes& b, DWORD tag = 0) {
  // Every decode in these tests passes flags 1; a tag of 0 makes each type use its own default
  // identifier.
  return object.DecodeAt(b.data(), b.size(), 1, tag);
}

TEST(CAsnBooleanTest, EncodesDerAndReadsOnlyZeroOrFF) {
  CAsnBoolean b;
  ASSERT_EQ(b.Encode(true), 0u);
  // GenStr gives the DER bytes openssl makes for the same value, so each encoding is checked byte
  // for byte.
  EXPECT_EQ(Hex(b), ToHex(GenStr("BOOLEAN:TRUE")));
  ASSERT_EQ(b.Encode(false), 0u);
  EXPECT_EQ(Hex(b), ToHex(GenStr("BOOLEAN:FALSE")));

  struct Case {
    const char* element;
    DWORD error;
    bool value;
  } cases[] = {
      {"01 01 FF", 0, true},      // DER TRUE
      {"01 01 00", 0, false},     // FALSE
      {"01 01 01", 32, true},     // BER TRUE other than FF is refused
      {"01 02 00 00", 32, true},  // two content octets
      {"01 00", 32, true},        // no content octet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    CAsnBoolean d;
    // `value` is checked only for cases that decode; a refused case leaves the object in its
    // cleared state.
    ASSERT_EQ(DecodeHex(d, FromHex(c.element)), c.error);
    if (!c.error) {
      EXPECT_EQ(d.value, c.value);
    }
  }
}

TEST(CAsnIntegerTest, EncodesMinimalTwosComplementLikeOpenssl) {
  // The values sit at the boundaries of the encoding: 127/128 and 32767/32768 where a 00 octet is
  // added, -128/-129 where a second octet starts, -8388609 = FF 7F FF FF, and INT_MIN = 80 00 00
  // 00.
  const LONG values[] = {0,  1,    127,  128,    255,      256,     32767,  32768,
                         -1, -128, -129, -32768, -8388609, INT_MAX, INT_MIN};
  for (LONG v : values) {
    SCOPED_TRACE(v);
    CAsnInteger i;
    ASSERT_EQ(i.Encode(v), 0u);
    EXPECT_EQ(Hex(i), ToHex(GenStr("INTEGER:" + std::to_string(v))));
    CAsnInteger back;
    // The encoded bytes are copied out and decoded again, so the round trip reads them without
    // relying on the encoder's own fields.
    Bytes b(i.data, i.data + i.length);
    ASSERT_EQ(DecodeHex(back, b), 0u);
    EXPECT_EQ(back.value, v);
  }
}

TEST(CAsnIntegerTest, DecodesSignExtendedAndRefusesWhatDoesNotFit) {
  struct Case {
    const char* element;
    DWORD error;
    LONG value;
  } cases[] = {
      {"02 01 80", 0, -128},            // high bit: negative
      {"02 02 00 80", 0, 128},          // leading 00 keeps it positive
      {"02 04 FF FF FF FF", 0, -1},     // four octets
      {"02 05 00 80 00 00 00", 32, 0},  // five octets do not fit
      {"02 00", 32, 0},                 // no content octets
      {"80 01 05", 32, 0},              // other identifier without an implicit tag
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    CAsnInteger i;
    ASSERT_EQ(DecodeHex(i, FromHex(c.element)), c.error);
    if (!c.error) {
      EXPECT_EQ(i.value, c.value);
    }
  }
  CAsnInteger implicit;
  // When the tag is passed explicitly, the context identifier 80 is read as an INTEGER.
  ASSERT_EQ(DecodeHex(implicit, FromHex("80 01 05"), 0x80), 0u);
  EXPECT_EQ(implicit.value, 5);
}

TEST(CAsnIntegerOctetStringTest, EncodesUnsigned64BitValues) {
  // 1 << 39 is 80 00 00 00 00, whose top bit set forces a leading 00, giving 6 contents octets.
  struct Case {
    ULONGLONG value;
    const char* generator;
  } cases[] = {
      {0, "INTEGER:0"},                       // zero
      {0x80, "INTEGER:128"},                  // high bit needs 00
      {1ull << 32, "INTEGER:0x0100000000"},   // five octets
      {1ull << 39, "INTEGER:0x8000000000"},   // 00 then 80
      {~0ull, "INTEGER:0xFFFFFFFFFFFFFFFF"},  // largest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.generator);
    CAsnIntegerOctetString i;
    ASSERT_EQ(i.Encode(c.value), 0u);
    EXPECT_EQ(Hex(i), ToHex(GenStr(c.generator)));
    // Every case has at most 9 contents octets, so the length is one octet and the contents start
    // at offset 2.
    EXPECT_EQ(i.content, i.data + 2);
  }
  CAsnIntegerOctetString wide;
  Bytes b = FromHex("02 05 00 80 00 00 00");
  // A 5-octet INTEGER, refused by CAsnInteger, is kept here as plain octets.
  ASSERT_EQ(DecodeHex(wide, b), 0u);
  EXPECT_EQ(wide.header.value, 5u);
  EXPECT_EQ(wide.content, b.data() + 2);
}

TEST(CAsnIntegerOctetStringTest, GuidNonceIsAPositiveMinimalSixteenOctetInteger) {
  testing_support::ScratchFolder dir;
  // The nonce is random, so several rounds are run to hit different first octets.
  for (int round = 0; round < 20; ++round) {
    CAsnIntegerOctetString nonce;
    ASSERT_EQ(nonce.EncodeGuidNonce(), 0u);
    // 18 octets are the identifier 02, the length 10 and 16 contents octets.
    ASSERT_EQ(nonce.length, 18u);
    EXPECT_EQ(nonce.data[0], 0x02);
    EXPECT_EQ(nonce.data[1], 0x10);
    EXPECT_GE(nonce.content[0], 0x01);
    EXPECT_LE(nonce.content[0], 0x7F);
    ASSERT_TRUE(testing_support::WriteFileBytes(
        dir / "nonce.der", Bytes(nonce.data, nonce.data + nonce.length)));
    auto nodes = asn_testing::Asn1Parse(dir / "nonce.der");
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].tag, "INTEGER");
    // openssl prints a negative INTEGER with a minus sign, so none may appear here.
    EXPECT_EQ(nodes[0].value.find('-'), std::string::npos) << nodes[0].value;
  }
}

TEST(CAsnBitStringIdxTest, EncodesOneNamedBitLikeOpensslBitList) {
  // The bits cross octet boundaries (7/8 and 15) and need several octets (25).
  const LONG bits[] = {0, 2, 5, 7, 8, 15, 25};
  for (LONG n : bits) {
    SCOPED_TRACE(n);
    CAsnBitStringIdx b;
    ASSERT_EQ(b.Encode(n), 0u);
    EXPECT_EQ(Hex(b), ToHex(GenStr("FORMAT:BITLIST,BITSTRING:" + std::to_string(n))));
    CAsnBitStringIdx back;
    ASSERT_EQ(DecodeHex(back, Bytes(b.data, b.data + b.length)), 0u);
    EXPECT_EQ(back.index, n);
  }
  CAsnBitStringIdx b;
  ASSERT_EQ(b.Encode(25), 0u);
  EXPECT_EQ(Hex(b), "03 05 06 00 00 00 40");
  // A negative bit number is refused before any buffer is allocated.
  EXPECT_EQ(b.Encode(-1), 31u);
}

TEST(CAsnBitStringIdxTest, RefusesMalformedBitStrings) {
  struct Case {
    const char* element;
    DWORD error;
  } cases[] = {
      {"03 00", 32},        // no unused-bits octet
      {"03 02 08 00", 32},  // more than 7 unused bits
      {"03 01 03", 32},     // unused bits in an empty string
      {"03 02 05 20", 0},   // bit 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    CAsnBitStringIdx b;
    EXPECT_EQ(DecodeHex(b, FromHex(c.element)), c.error);
  }
}

TEST(CAsnObjectIdentifierTest, EncodesAndDecodesLikeOpenssl) {
  // For example, "2.999.1" has first subidentifier 80 + 999 = 1079, which encodes as 88 37.
  const char* oids[] = {
      "1.3.14.3.2.26",               // SHA-1
      "2.16.840.1.101.3.4.2.1",      // SHA-256
      "1.2.840.113549.1.9.16.2.47",  // signingCertificateV2
      "1.2",                         // two arcs only
      "0.39",                        // largest second arc under 0
      "2.999.1",                     // second arc of 40 and more under 2
      "2.40",                        // first subidentifier of two octets
      "1.2.4294967296",              // arc above 32 bits
      "1.2.18446744073709551615",    // largest 64-bit arc
  };
  for (const char* oid : oids) {
    SCOPED_TRACE(oid);
    CAsnObjectIdentifier o;
    ASSERT_EQ(o.Encode(oid), 0u);
    Bytes expected = GenStr(std::string("OID:") + oid);
    EXPECT_EQ(Hex(o), ToHex(expected));
    CAsnObjectIdentifier back;
    ASSERT_EQ(DecodeHex(back, expected), 0u);
    EXPECT_STREQ(back.text.get(), oid);
  }
  CAsnObjectIdentifier one;
  // A single arc is taken as "1.0": 40 * 1 + 0 = 40, the octet 28.
  ASSERT_EQ(one.Encode("1"), 0u);
  EXPECT_EQ(Hex(one), "06 01 28");
}

TEST(CAsnObjectIdentifierTest, RefusesMalformedTextWith31) {
  // Each text reaches a different refusal in OidContents or ReadArc: an empty arc, a dot at either
  // end, a first arc of 3, a second arc of 40 under 0 or 1, letters, a leading zero, an
  // overflowing arc, a space, a sign.
  const char* texts[] = {"",       ".",    "1.",  ".1",    "1..2", "3.1",
                         "1.40",   "0.40", "a.b", "1.2.x", "01.2", "1.2.18446744073709551616",
                         "1.2 .3", "-1.2"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    CAsnObjectIdentifier o;
    EXPECT_EQ(o.Encode(t), 31u);
    // Encode resets the object first, so a refused text leaves no element behind.
    EXPECT_EQ(o.data, nullptr);
  }
}

TEST(CAsnObjectIdentifierTest, RefusesMalformedContentsWith32) {
  // "06 02 2A 86" ends on an octet with its high bit set and is refused by the check on the last
  // octet, before any arc is read.
  struct Case {
    const char* element;
    DWORD error;
    const char* text;
  } cases[] = {
      {"06 01 2A", 0, "1.2"},            // two arcs in one octet
      {"06 03 88 37 01", 0, "2.999.1"},  // multi-octet first subidentifier
      {"06 00", 32, nullptr},            // no contents
      {"06 02 2A 86", 32, nullptr},      // subidentifier left open
      {"06 03 2A 80 01", 32, nullptr},   // non-minimal subidentifier (leading 80)
      {"06 0C 2A 82 80 80 80 80 80 80 80 80 80 00", 32, nullptr},  // arc above 64 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    CAsnObjectIdentifier o;
    ASSERT_EQ(DecodeHex(o, FromHex(c.element)), c.error);
    if (c.text) {
      EXPECT_STREQ(o.text.get(), c.text);
    } else {
      EXPECT_EQ(o.text, nullptr);
    }
  }
}

TEST(CAsnObjectIdentifierTest, DecodeExpectedComparesTheWholeElement) {
  Bytes sha1 = FromHex("06 05 2B 0E 03 02 1A");
  CAsnObjectIdentifier o;
  EXPECT_EQ(o.DecodeExpected("1.3.14.3.2.26", sha1.data(), sha1.size()), 0u);
  // The decoded object views the caller's buffer rather than a copy.
  EXPECT_EQ(o.data, sha1.data());
  EXPECT_FALSE(o.ownsData);
  EXPECT_EQ(o.length, 7u);
  // The prefix encodes to 4 contents octets, not 5, so the lengths differ; the reset that follows
  // a mismatch clears `data`.
  EXPECT_EQ(o.DecodeExpected("1.3.14.3.2", sha1.data(), sha1.size()), 32u);  // a prefix
  EXPECT_EQ(o.data, nullptr);
  // Long-form length octets: the extent is the element's own, not that of a re-encoding.
  Bytes longform = FromHex("06 81 05 2B 0E 03 02 1A");
  EXPECT_EQ(o.DecodeExpected("1.3.14.3.2.26", longform.data(), longform.size()), 0u);
  // 8 = identifier 06, the length octets 81 05, and 5 contents octets.
  EXPECT_EQ(o.length, 8u);
  Bytes other = FromHex("04 05 2B 0E 03 02 1A");
  // The identifier 04 is not OBJECT IDENTIFIER, so the header read fails before any comparison.
  EXPECT_EQ(o.DecodeExpected("1.3.14.3.2.26", other.data(), other.size()), 32u);
}

TEST(CAsnObjectIdentifierTest, DecodeChildExpectedAdvancesThroughItsParent) {
  // SEQUENCE { OID sha1, OID sha256 }
  Bytes b = FromHex("30 12 06 05 2B 0E 03 02 1A 06 09 60 86 48 01 65 03 04 02 01");
  CAsnBlob parent;
  ASSERT_EQ(DecodeHex(parent, b), 0u);
  // The cursor starts at the first member, just past 30 12.
  const BYTE* cursor = b.data() + 2;
  CAsnObjectIdentifier o;
  EXPECT_EQ(o.DecodeChildExpected("2.16.840.1.101.3.4.2.1", parent, &cursor), 32u);  // not this one
  // A mismatch leaves the cursor on the same member.
  EXPECT_EQ(cursor, b.data() + 2);
  EXPECT_EQ(o.DecodeChildExpected("1.3.14.3.2.26", parent, &cursor), 0u);
  // The cursor moves past the 7-octet SHA-1 element: 2 + 7 = 9.
  EXPECT_EQ(cursor, b.data() + 9);
  // The OID matches, but the parent's advance past its last member returns 41 and leaves the
  // cursor where it was.
  EXPECT_EQ(o.DecodeChildExpected("2.16.840.1.101.3.4.2.1", parent, &cursor),
            41u);  // the last member
  EXPECT_EQ(cursor, b.data() + 9);
}

TEST(CAsnGeneralizedTimeTest, WritesMillisecondsWithoutTrailingZerosLikeOpenssl) {
  struct Case {
    WORD ms;
    const char* text;
  } cases[] = {
      {0, "20261215120000Z"},  // no fraction at all
      {500, "20261215120000.5Z"},  {50, "20261215120000.05Z"},   {5, "20261215120000.005Z"},
      {120, "20261215120000.12Z"}, {123, "20261215120000.123Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The fields are in SYSTEMTIME order: year, month, day of week, day, hour, minute, second,
    // milliseconds.
    SYSTEMTIME t{2026, 12, 2, 15, 12, 0, 0, c.ms};
    CAsnGeneralizedTime g;
    ASSERT_EQ(g.EncodeTime(t), 0u);
    EXPECT_EQ(Hex(g), ToHex(GenStr(std::string("GENTIME:") + c.text)));
    // `content` views the whole text, Z included, and `header.value` counts its characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.content), g.header.value), c.text);
  }
  CAsnGeneralizedTime now;
  ASSERT_EQ(now.EncodeNow(), 0u);
  // The current time is 15 characters (14 digits and Z), plus up to 4 for ".123".
  EXPECT_GE(now.header.value, 15u);
  EXPECT_LE(now.header.value, 19u);
  EXPECT_EQ(now.content[now.header.value - 1], 'Z');
}

TEST(CAsnOctetStringTest, LengthOf127UsesTheLongForm) {
  Bytes value(127, 0x5A);
  CAsnOctetString o;
  ASSERT_EQ(o.Encode(value.data(), 127), 0u);
  // 130 = identifier 04, the length octets 81 7F, and 127 contents octets.
  ASSERT_EQ(o.length, 130u);
  EXPECT_EQ(ToHex(o.data, 3), "04 81 7F");
  EXPECT_EQ(o.content, o.data + 3);
  CAsnOctetString back;
  ASSERT_EQ(DecodeHex(back, Bytes(o.data, o.data + o.length)), 0u);
  EXPECT_EQ(back.header.value, 127u);
}

TEST(CAsnOctetStringTest, ConstructedFormDecodesIntoSegments) {
  // The indefinite-length string ends with 00 00; the FF after it lies outside the element.
  Bytes b = FromHex("24 80 04 02 AA BB 04 01 CC 00 00 FF");
  CAsnOctetString o;
  ASSERT_EQ(DecodeHex(o, b), 0u);
  // 11 octets: the whole input except the trailing FF.
  EXPECT_EQ(o.length, 11u);
  ASSERT_TRUE(o.segments);
  ASSERT_EQ(o.segments->elements.size(), 2u);
  EXPECT_EQ(Hex(o.segments->elements[0]), "04 02 AA BB");
  EXPECT_EQ(Hex(o.segments->elements[1]), "04 01 CC");
  ASSERT_EQ(o.ValueSize(), 3u);
  Bytes value(3);
  o.CopyValue(value.data());
  EXPECT_EQ(ToHex(value), "AA BB CC");

  // Segments inside segments, definite outside.
  Bytes nested = FromHex("24 09 24 80 04 01 01 00 00 04 00");
  CAsnOctetString n;
  ASSERT_EQ(DecodeHex(n, nested), 0u);
  // The outer string holds an inner indefinite string carrying one octet and an empty segment 04
  // 00, so the total is 1.
  EXPECT_EQ(n.ValueSize(), 1u);
}

TEST(CAsnBlobTest, KeepsAnyElementRaw) {
  Bytes b = FromHex("A3 03 02 01 07");
  CAsnBlob blob;
  ASSERT_EQ(DecodeHex(blob, b), 0u);
  EXPECT_EQ(blob.data, b.data());
  EXPECT_EQ(blob.length, 5u);
  // The element's identifier A3 does not equal the required 30, so the decode is refused.
  EXPECT_EQ(DecodeHex(blob, b, 0x30), 32u);
}

}  // namespace
