// Leaf types: BOOLEAN, INTEGER (32-bit and as octets), BIT STRING with one bit, GeneralizedTime
// and CAsnBlob (any element held raw).
#pragma once

#include "asn1/asn.h"

// BOOLEAN ::= 01 01 (00 | FF)
class CAsnBoolean final : public CAsn {
 public:
  DWORD Decode(DWORD flags, DWORD tag) override;
  // Encode: 01 01 FF or 01 01 00. 2 no memory.
  DWORD Encode(bool v);
  void Clear() {
    header.Reset();
    value = true;
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) { RelocateWith(destination, header); }

  CAsnLength header;
  bool value = true;
};

// INTEGER read into a 32-bit signed value.
class CAsnInteger final : public CAsn {
 public:
  DWORD Decode(DWORD flags, DWORD tag) override;
  // Encode: INTEGER with the minimal two's-complement contents. 2 no memory.
  DWORD Encode(LONG v);
  void Clear() {
    header.Reset();
    value = 0;
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) { RelocateWith(destination, header); }

  CAsnLength header;
  LONG value = 0;
};

// INTEGER kept as its content octets (serial numbers, nonces); `header.value` counts them.
class CAsnIntegerOctetString final : public CAsn {
 public:
  DWORD Decode(DWORD flags, DWORD tag) override;
  // Encode: INTEGER of an unsigned 64-bit value (00 first when the high bit is set).
  DWORD Encode(ULONGLONG v);
  // EncodeGuidNonce: a 16-octet INTEGER from a new random GUID, its first octet in 01-7F so the
  // INTEGER is positive and minimal. 27 when no random octets can be had.
  DWORD EncodeGuidNonce();
  void Clear() {
    header.Reset();
    content = nullptr;
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) {
    content = Shift(content, destination);
    RelocateWith(destination, header);
  }

  CAsnLength header;
  const BYTE* content = nullptr;
};

// BIT STRING of which only the last bit held counts (a named-bit list such as PKIFailureInfo).
class CAsnBitStringIdx final : public CAsn {
 public:
  DWORD Decode(DWORD flags, DWORD tag) override;
  // Encode: BIT STRING with only bit n set (bit 0 = high bit of the first octet). 31 for n < 0.
  DWORD Encode(LONG n);
  void Clear() {
    header.Reset();
    index = 0;
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) { RelocateWith(destination, header); }

  CAsnLength header;
  LONG index = 0;
};

// GeneralizedTime; the text is not parsed here.
class CAsnGeneralizedTime final : public CAsn {
 public:
  DWORD Decode(DWORD flags, DWORD tag) override;
  // EncodeNow: the current UTC time, milliseconds without trailing zeros. 2 no memory.
  DWORD EncodeNow();
  // EncodeTime: the same for a given UTC time.
  DWORD EncodeTime(const SYSTEMTIME& utc);
  void Clear() {
    header.Reset();
    content = nullptr;
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) {
    content = Shift(content, destination);
    RelocateWith(destination, header);
  }

  CAsnLength header;
  const BYTE* content = nullptr;
};

// CAsnBlob: any one element as it stands; no header of its own.
class CAsnBlob final : public CAsn {
 public:
  // Decode: reads identifier and length only to learn the extent; tag 0 accepts any identifier.
  DWORD Decode(DWORD flags, DWORD tag) override;
  // Encode: owns a copy of `count` octets that already form one complete element. 2 no memory.
  DWORD Encode(const BYTE* octets, DWORD count);
  void Clear() {}
  void Reset() { Free(); }
  void Relocate(const BYTE* destination) { CAsn::Relocate(destination); }
};
