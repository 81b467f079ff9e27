// OBJECT IDENTIFIER held as its dotted text ("1.2.840.113549.1.7.2").
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "asn1/asn.h"

namespace asn1 {

// OidContents: the contents octets (X.690 8.19) of the OBJECT IDENTIFIER of dotted text,
// appended to *out. False, *out unchanged, for empty or malformed text: not digits and dots, a
// leading zero, an arc past 64 bits, the first arc above 2, the second above 39 under 0 or 1.
bool OidContents(std::string_view dotted, std::vector<BYTE>* out);

}  // namespace asn1

class CAsnObjectIdentifier final : public CAsn {
 public:
  CAsnObjectIdentifier() = default;
  // Copy: a second view on the same bytes with its own duplicate of `text`.
  CAsnObjectIdentifier(const CAsnObjectIdentifier& other);
  CAsnObjectIdentifier& operator=(const CAsnObjectIdentifier& other);
  CAsnObjectIdentifier(CAsnObjectIdentifier&& other) noexcept
      : CAsn(other), header(other.header), text(std::move(other.text)) {}
  CAsnObjectIdentifier& operator=(CAsnObjectIdentifier&& other) noexcept {
    if (this != &other) {
      CAsn::operator=(other);
      header = other.header;
      text = std::move(other.text);
    }
    return *this;
  }

  // Decode: arcs of up to 64 bits; "2.x" with x of 40 and more. 32 bad contents, 2 no memory.
  DWORD Decode(DWORD flags, DWORD tag) override;
  // Encode: OBJECT IDENTIFIER of dotted text (asn1::OidContents); the object keeps a copy of the
  // text. 31 for empty or malformed text.
  DWORD Encode(const char* dotted);
  // DecodeExpected: 0 when the element at bytes (size octets) is exactly that OBJECT IDENTIFIER,
  // else 32 and the object reset.
  DWORD DecodeExpected(const char* expected, const BYTE* bytes, size_t size);
  // DecodeChildExpected: DecodeExpected at *cursor inside `parent`, then the parent's advance.
  DWORD DecodeChildExpected(const char* expected, CAsn& parent, const BYTE** cursor);

  void Clear() {
    header.Reset();
    text.reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) { RelocateWith(destination, header); }
  // Is: true when the object holds the dotted text `dotted`.
  bool Is(const char* dotted) const;

  CAsnLength header;
  std::unique_ptr<char[]> text;

 private:
  DWORD MatchExpected(const char* expected);
};
