// OCTET STRING, primitive or (BER) constructed of segments.
#pragma once

#include <memory>

#include "asn1/asn.h"

template <class T>
class CAsnSequence;

class CAsnOctetString final : public CAsn {
 public:
  CAsnOctetString();
  // Copy: a second view; the segment list passes to the copy (one owner only).
  CAsnOctetString(const CAsnOctetString& other);
  CAsnOctetString(CAsnOctetString&& other) noexcept;
  CAsnOctetString& operator=(const CAsnOctetString& other);
  CAsnOctetString& operator=(CAsnOctetString&& other) noexcept;
  ~CAsnOctetString();

  // Decode: 04 (or 24, constructed: its segments are decoded into `segments`). 32 bad form.
  DWORD Decode(DWORD flags, DWORD tag) override;
  // Encode: primitive OCTET STRING holding a copy of `count` octets. 2 no memory.
  DWORD Encode(const BYTE* octets, DWORD count);
  void Clear();
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination);
  // ValueSize: the number of octets the string carries (summed over segments).
  uint64_t ValueSize() const;
  // CopyValue: writes the ValueSize() octets to `out`, segments in order.
  void CopyValue(BYTE* out) const;

  CAsnLength header;
  const BYTE* content = nullptr;
  mutable std::unique_ptr<CAsnSequence<CAsnOctetString>> segments;
};
