// OCTET STRING: the primitive form, and the BER constructed form as a list of segments.
#include "asn1/asn_octet_string.h"

#include <cstring>

#include "asn1/asn_containers.h"

CAsnOctetString::CAsnOctetString() = default;

// The copy takes over `other.segments` (a mutable member), so after copying only this object holds
// the segment list while both objects keep the same `header` and `content` view.
CAsnOctetString::CAsnOctetString(const CAsnOctetString& other)
    : CAsn(other),
      header(other.header),
      content(other.content),
      segments(std::move(other.segments)) {}

CAsnOctetString::CAsnOctetString(CAsnOctetString&& other) noexcept
    : CAsn(other),
      header(other.header),
      content(other.content),
      segments(std::move(other.segments)) {}

CAsnOctetString& CAsnOctetString::operator=(const CAsnOctetString& other) {
  if (this == &other) return *this;
  CAsn::operator=(other);
  header = other.header;
  content = other.content;
  segments = std::move(other.segments);
  return *this;
}

CAsnOctetString& CAsnOctetString::operator=(CAsnOctetString&& other) noexcept {
  // Move assignment goes through copy assignment, which already moves `segments`, so both
  // assignments leave `other` without its segment list.
  return *this = static_cast<const CAsnOctetString&>(other);
}

CAsnOctetString::~CAsnOctetString() = default;

void CAsnOctetString::Clear() {
  header.Reset();
  content = nullptr;
  segments.reset();
}

void CAsnOctetString::Relocate(const BYTE* destination) {
  content = Shift(content, destination);
  // Segment members are shifted only when the list holds bytes; `Shift` maps the old pointer into
  // `destination`, just as it does for `content`.
  if (segments && segments->data) segments->Relocate(Shift(segments->data, destination));
  RelocateWith(destination, header);
}

DWORD CAsnOctetString::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  // The segment list is dropped even when the low flag byte is 0, so a decode never keeps segments
  // from an earlier element.
  segments.reset();
  const BYTE* c = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagOctetString, header, &c, flags);
  if (e) {
    Clear();
    return e;
  }
  content = c;
  if (!(data[0] & kAsnConstructedBit)) {
    // An indefinite length is accepted only with the constructed bit set; a primitive string must
    // have a definite length.
    if (header.indefinite) {
      Clear();
      return kAsnDecodeError;
    }
    return kAsnOk;
  }
  // X.690 8.7.3: the constructed form carries OCTET STRING segments, each possibly constructed.
  segments.reset(new (std::nothrow) CAsnSequence<CAsnOctetString>());
  if (!segments) {
    Clear();
    return kAsnNoMemory;
  }
  segments->AttachSame(*this);
  // Each member is decoded as OCTET STRING and may itself be constructed, which makes the segment
  // tree recursive.
  e = segments->Decode(1, kAsnTagOctetString);
  if (e) {
    Clear();
    return e;
  }
  return kAsnOk;
}

DWORD CAsnOctetString::Encode(const BYTE* octets, DWORD count) {
  Reset();
  DWORD e = BuildPrimitive(kAsnTagOctetString, header, octets, count, &content);
  if (e) Reset();
  return e;
}

uint64_t CAsnOctetString::ValueSize() const {
  // In the primitive form `header.value` is the contents length; an object with no bytes reports
  // 0.
  if (!segments) return data ? header.value : 0;
  uint64_t n = 0;
  // The sum recurses into nested segments: segments 04 02 AA BB and 04 01 CC give 2 + 1 = 3.
  for (const CAsnOctetString& s : segments->elements) n += s.ValueSize();
  return n;
}

void CAsnOctetString::CopyValue(BYTE* out) const {
  if (!segments) {
    // Zero-length contents skip the copy, so `content` is never read for an empty string.
    if (data && header.value) std::memcpy(out, content, header.value);
    return;
  }
  for (const CAsnOctetString& s : segments->elements) {
    s.CopyValue(out);
    // Moving `out` past each segment's octets joins the segments in order; `out` must have room
    // for ValueSize() octets.
    out += s.ValueSize();
  }
}
