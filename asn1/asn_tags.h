// Identifier octets (X.690 8.1.2) of the types this system reads and writes: one octet each,
// low tag numbers only; and the bits of an identifier octet that readers test.
#pragma once

#include "platform/win_types.h"

// Universal types.
inline constexpr BYTE kAsnTagBoolean = 0x01;
inline constexpr BYTE kAsnTagInteger = 0x02;
inline constexpr BYTE kAsnTagBitString = 0x03;
inline constexpr BYTE kAsnTagOctetString = 0x04;
inline constexpr BYTE kAsnTagNull = 0x05;
inline constexpr BYTE kAsnTagOid = 0x06;
inline constexpr BYTE kAsnTagUtcTime = 0x17;
inline constexpr BYTE kAsnTagGeneralizedTime = 0x18;
// Constructed: SEQUENCE and SEQUENCE OF, SET and SET OF, and the BER form of an OCTET STRING
// sent in segments.
inline constexpr BYTE kAsnTagSequence = 0x30;
inline constexpr BYTE kAsnTagSet = 0x31;
inline constexpr BYTE kAsnTagConstructedOctetString = 0x24;

// The bits of an identifier octet: the class, constructed, and the tag number, which is a high
// tag number in the octets that follow when all five bits are set.
inline constexpr BYTE kAsnClassBits = 0xC0;
inline constexpr BYTE kAsnConstructedBit = 0x20;
inline constexpr BYTE kAsnTagNumberBits = 0x1F;

// AsnContextTag: [n] for n < 31, constructed (A0 | n) or primitive (80 | n).
constexpr BYTE AsnContextTag(int n, bool constructed = true) {
  return static_cast<BYTE>((constructed ? 0xA0 : 0x80) | n);
}
