// ReadTlv: one element taken off the front of a byte view that only shrinks, for the parts of
// a signed message the ASN.1 library steps over (the sid, algorithm parameters).
#pragma once

#include <span>

#include "platform/win_types.h"

namespace vardec::cms {

// One element: its identifier octet, its whole encoding and its contents (without the two
// end-of-contents octets of the indefinite form).
struct Tlv {
  BYTE tag = 0;
  std::span<const BYTE> element;
  std::span<const BYTE> content;
};

// ReadTlv: the element at the front of *in, with *in advanced past it. False, *in unchanged,
// for a truncated or malformed element, a high tag number, or nesting too deep (BER is
// accepted as the ASN.1 library accepts it).
bool ReadTlv(std::span<const BYTE>* in, Tlv* out);
// ReadTlvExpecting: ReadTlv that also requires the identifier octet `tag`.
bool ReadTlvExpecting(std::span<const BYTE>* in, BYTE tag, Tlv* out);

}  // namespace vardec::cms
