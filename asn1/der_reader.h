// The DER reader: one element taken off the front of a byte view that only shrinks, and the
// members of a constructed element read the same way inside it (Nested). For the parts of a
// message that the element types of the ASN.1 library step over (the sid, algorithm
// parameters) and for walking encodings that are not ours to decode whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "asn1/asn_tags.h"
#include "platform/win_types.h"

namespace asn1 {

// One element: its identifier octet, its whole encoding and its contents (without the two
// end-of-contents octets of the indefinite form).
struct Tlv {
  BYTE tag = 0;
  std::span<const BYTE> element;
  std::span<const BYTE> content;
  bool indefinite = false;  // the length octet 80, contents ended by 00 00
  // Header: the identifier and length octets, before the contents.
  std::size_t Header() const { return element.size() - content.size() - (indefinite ? 2 : 0); }
};

// ReadTlv: the element at the front of *in, with *in advanced past it. False, *in unchanged,
// for a truncated or malformed element, a high tag number, or nesting too deep (BER is
// accepted as the element types accept it).
bool ReadTlv(std::span<const BYTE>* in, Tlv* out);
// ReadTlvExpecting: ReadTlv that also requires the identifier octet `tag`.
bool ReadTlvExpecting(std::span<const BYTE>* in, BYTE tag, Tlv* out);

// TlvHeader: the identifier and length octets of an element, read without its contents (for
// readers that hold only the front of an element, as one that walks a large file does).
struct TlvHeader {
  BYTE tag = 0;  // the first identifier octet
  bool constructed = false;
  bool indefinite = false;
  std::uint64_t length = 0;  // contents octets (definite form)
  std::size_t size = 0;      // the identifier and length octets
};
// Longest header ReadTlvHeader reads: seven identifier octets, the first length octet and eight.
inline constexpr std::size_t kTlvHeaderMaxSize = 16;
// ReadTlvHeader: the header at the front of `in`. High tag numbers are passed over (up to six
// more identifier octets), lengths take up to eight octets, and the indefinite form is for
// constructed elements only. False when the header is malformed or runs past `in`.
bool ReadTlvHeader(std::span<const BYTE> in, TlvHeader* out);

// Nested: the element `tag` at the front of *in, its contents handed to
// `members(std::span<const BYTE>* contents)`, which reads them off the front. True, *in past
// the element, when the element reads, `members` returns true and leaves nothing of the
// contents; else false, *in unchanged.
template <class F>
bool Nested(std::span<const BYTE>* in, BYTE tag, F&& members) {
  std::span<const BYTE> rest = *in;
  Tlv element;
  if (!ReadTlvExpecting(&rest, tag, &element)) return false;
  std::span<const BYTE> contents = element.content;
  if (!members(&contents) || !contents.empty()) return false;
  *in = rest;
  return true;
}

// NextIs: true when the element at the front of *in has the identifier octet `tag` (for
// OPTIONAL and DEFAULT members, read with Nested only when they are there).
inline bool NextIs(std::span<const BYTE> in, BYTE tag) { return !in.empty() && in[0] == tag; }

}  // namespace asn1
