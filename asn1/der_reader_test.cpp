// The DER reader: headers read from the front of an element (as a file walker holds it), and
// Nested, which takes an element only when its members read to its end.
#include "asn1/der_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "asn1/testing/asn_test_support.h"

namespace {

using asn_testing::Bytes;
using asn_testing::FromHex;

TEST(DerReaderTest, HeadersReadFromTheFrontOfAnElement) {
  struct Row {
    const char* comment;
    const char* hex;  // the front of an element: contents may be missing
    bool ok;
    bool indefinite;
    std::uint64_t length;
    std::size_t size;
  } rows[] = {
      {"short form", "04 05 01", true, false, 5, 2},
      {"long form of one octet", "30 81 80", true, false, 0x80, 3},
      {"eight length octets", "24 88 01 02 03 04 05 06 07 08", true, false, 0x0102030405060708u,
       10},
      {"nine length octets", "24 89 01 02 03 04 05 06 07 08 09", false, false, 0, 0},
      {"indefinite, constructed", "A0 80", true, true, 0, 2},
      {"indefinite, primitive", "80 80", false, false, 0, 0},
      {"high tag number passed over", "BF 81 82 83 84 85 06 03", true, false, 3, 8},
      {"high tag number too long", "BF 81 82 83 84 85 86 07 03", false, false, 0, 0},
      {"length octets cut off", "30 82 01", false, false, 0, 0},
      {"identifier alone", "30", false, false, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    const Bytes in = FromHex(row.hex);
    asn1::TlvHeader h;
    ASSERT_EQ(asn1::ReadTlvHeader(in, &h), row.ok);
    if (!row.ok) continue;
    EXPECT_EQ(h.tag, in[0]);
    EXPECT_EQ(h.indefinite, row.indefinite);
    EXPECT_EQ(h.length, row.length);
    EXPECT_EQ(h.size, row.size);
  }
}

TEST(DerReaderTest, NestedTakesTheElementOnlyWhenItsMembersReadToItsEnd) {
  // SEQUENCE { INTEGER 5, OCTET STRING 01 } and then NULL.
  const Bytes bytes = FromHex("30 06 02 01 05 04 01 01 05 00");
  struct Row {
    const char* comment;
    BYTE tag;
    int members;  // how many members the reader takes
    bool ok;
  } rows[] = {
      {"both members", kAsnTagSequence, 2, true},
      {"a member left over", kAsnTagSequence, 1, false},
      {"another identifier", kAsnTagSet, 2, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    std::span<const BYTE> in(bytes);
    Bytes integer;
    const bool ok = asn1::Nested(&in, row.tag, [&](std::span<const BYTE>* contents) {
      asn1::Tlv member;
      if (!asn1::ReadTlvExpecting(contents, kAsnTagInteger, &member)) return false;
      integer.assign(member.content.begin(), member.content.end());
      return row.members == 1 || asn1::ReadTlvExpecting(contents, kAsnTagOctetString, &member);
    });
    EXPECT_EQ(ok, row.ok);
    // Past the element on success; where it was otherwise.
    EXPECT_EQ(in.size(), ok ? 2u : bytes.size());
    if (ok) {
      EXPECT_EQ(integer, Bytes{5});
    }
  }
  // A member that refuses fails the element too.
  std::span<const BYTE> in(bytes);
  EXPECT_FALSE(asn1::Nested(&in, kAsnTagSequence, [](std::span<const BYTE>*) { return false; }));
  EXPECT_EQ(in.size(), bytes.size());
}

}  // namespace
