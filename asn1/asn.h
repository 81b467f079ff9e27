// CAsn, the base of every ASN.1 type (a view on one complete element), and CAsnLength, the
// length octets. Decoding never copies: every decoded object points into the one buffer that
// holds the outermost element. Encoding builds bottom-up and relocates members into the parent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "asn1/asn_errors.h"
#include "asn1/asn_tags.h"
#include "platform/win_types.h"

class CAsnLength;

// Nesting limit for BER: constructed OCTET STRINGs and indefinite forms inside each other.
inline constexpr int kAsnMaxDepth = 32;

class CAsn {
 public:
  CAsn() = default;
  // Copy: a second view on the same bytes; an owned buffer passes to the copy (one owner only).
  CAsn(const CAsn& other) noexcept;
  CAsn& operator=(const CAsn& other) noexcept;
  // Frees `data` when owned. Not virtual: every object is destroyed through its own type.
  ~CAsn();

  // EncodeValues: builds the element from `count` input records and `param`; base gives 31.
  virtual DWORD EncodeValues(const void* values, DWORD count, const void* param);
  // Decode: decodes the element at `data`; a non-zero low octet of `flags` clears first; a
  // non-zero `tag` replaces the type's identifier octet. Base gives 32.
  virtual DWORD Decode(DWORD flags, DWORD tag);

  // Allocate: frees, then owns `n` new octets (length = n) that the caller fills before Decode;
  // reads are bounded by those n octets. 2 when memory runs out.
  DWORD Allocate(DWORD n);
  // MutableData: the owned buffer from Allocate (null when the object does not own one).
  BYTE* MutableData() { return ownsData ? const_cast<BYTE*>(data) : nullptr; }
  // Attach: frees, then views `size` caller-owned octets at `bytes` (not owned, length 0).
  void Attach(const BYTE* bytes, size_t size);
  // Free: releases an owned buffer; data null, length 0, ownsData true.
  void Free();
  // SetLength: 41 when `length` is known and smaller than n, else length = n.
  DWORD SetLength(DWORD n);
  // DecodeAt: Attach(bytes, size) then Decode(flags, tag); frees on failure. The entry point for
  // decoding an element out of a caller's buffer; the buffer must outlive the object.
  DWORD DecodeAt(const BYTE* bytes, size_t size, DWORD flags, DWORD tag);
  // DecodeChild: decodes this member at *cursor inside `parent`, then advances the parent's
  // cursor past it. Returns the decode error (41 included; the member is then empty), or the
  // advance result (0, or 41 when the member was the parent's last).
  DWORD DecodeChild(CAsn& parent, const BYTE** cursor, DWORD flags, DWORD tag);
  // EndedParent: whether `e`, what this member's DecodeChild returned, is the normal end of the
  // parent's contents: 41 after the member decoded whole. A 41 of the member's own decode (it
  // is left empty) is an error of the member, never the end of the parent.
  bool EndedParent(DWORD e) const { return e == kAsnUnexpectedEnd && data != nullptr; }
  // ReadHeader: checks the identifier octet, reads `header` and learns the element's extent;
  // *content receives the start of the contents. 32 bad form, 41 past the outermost buffer.
  DWORD ReadHeader(DWORD tag, CAsnLength& header, const BYTE** content, DWORD flags);
  // AdvanceCursor: moves *cursor n octets inside this object's contents: 0 moved, 41 when that
  // reaches the end (cursor unchanged), 32 when it would pass the end or n is 0.
  DWORD AdvanceCursor(DWORD n, const BYTE** cursor);
  // SkipElement: the element at *cursor must have identifier `tag`; steps over its header only
  // (enter) or, with `whole`, over the whole element. Cursor moves only when the result is 0.
  DWORD SkipElement(DWORD tag, bool whole, const BYTE** cursor);
  // Relocate: copies an owned encoding to `destination` and frees it; data = destination.
  void Relocate(const BYTE* destination);

  // CountDigits: number of base-2^k digits of v (1 for 0).
  static DWORD CountDigits(DWORD v, DWORD k);
  static DWORD CountDigits64(ULONGLONG v, DWORD k);

  // ContentEnd: one past the last content octet of a decoded or encoded element.
  const BYTE* ContentEnd() const { return contentEnd_; }

  // DecodeIn: decodes this member at `at`, bounded by the contents of `parent`; frees on failure.
  DWORD DecodeIn(const CAsn& parent, const BYTE* at, DWORD flags, DWORD tag);
  // AttachIn: views `at` with the bounds of a member of `parent`.
  void AttachIn(const CAsn& parent, const BYTE* at);
  // AttachSame: views the same element as `other`, with its bounds (a second decode of it).
  void AttachSame(const CAsn& other);

  const BYTE* data = nullptr;
  DWORD length = 0;
  mutable bool ownsData = true;

 protected:
  // PastLimit: running past the outermost buffer is a truncation (41); past a parent, 32.
  DWORD PastLimit() const { return outermost_ ? kAsnUnexpectedEnd : kAsnDecodeError; }
  // TakeBuffer: makes `buffer` (malloc'd, `size` octets) this object's owned encoding.
  void TakeBuffer(BYTE* buffer, DWORD size);
  // Shift: re-points a pointer into the old `data` onto `destination`.
  const BYTE* Shift(const BYTE* p, const BYTE* destination) const {
    return p ? destination + (p - data) : nullptr;
  }

  // BuildPrimitive: this object becomes `identifier`, length octets and the n octets at
  // `content`; *content_out (optional) points at them in the new buffer. 2 no memory.
  DWORD BuildPrimitive(BYTE identifier, CAsnLength& header, const BYTE* content, DWORD n,
                       const BYTE** content_out);

  template <class... M>
  DWORD Build(BYTE identifier, CAsnLength& header, M&... members);
  template <class It>
  DWORD BuildRange(BYTE identifier, CAsnLength& header, It first, It last);
  template <class... M>
  void RelocateWith(const BYTE* destination, CAsnLength& header, M&... members);

  const BYTE* limit_ = nullptr;       // no read of this element may reach this address
  const BYTE* contentEnd_ = nullptr;  // end of the contents (before 00 00 in the indefinite form)
  bool outermost_ = false;
  int depth_ = 0;

  friend class CAsnLength;
};

// CAsnLength: the length octets of an element; `data` points at the first length octet.
class CAsnLength final : public CAsn {
 public:
  // Decode: reads the length octets at `data` (tag ignored). 32 for bad forms.
  DWORD Decode(DWORD flags, DWORD tag) override;
  // Encode: owned length octets for `value` (127 and above in the long form). 2 no memory.
  DWORD Encode(DWORD value);
  // Reset: value 0, not indefinite, Free.
  void Reset();
  // Clear: value 0, not indefinite.
  void Clear() {
    value = 0;
    indefinite = false;
  }
  // DecodeOctets: reads the length octets at `at`, bounded like a member of `owner`.
  DWORD DecodeOctets(const CAsn& owner, const BYTE* at);

  DWORD value = 0;
  bool indefinite = false;  // the 80 form; kept apart from empty contents
};

// FindBerExtent: total octets of the element at p (identifier, length, contents and, for the
// indefinite form, the end-of-contents octets), not reading at or past `limit`. 0 on success,
// `past_limit` when it runs past, 32 for bad forms or nesting deeper than kAsnMaxDepth.
DWORD FindBerExtent(const BYTE* p, const BYTE* limit, int depth, DWORD past_limit,
                    uint64_t* extent);

// ---- building helpers (templates) ----

template <class... M>
DWORD CAsn::Build(BYTE identifier, CAsnLength& header, M&... members) {
  const uint64_t sum = (uint64_t{0} + ... + uint64_t{members.data ? members.length : 0u});
  if (sum > 0xFFFFFF00u) return kAsnEncodeError;
  if (DWORD e = header.Encode(static_cast<DWORD>(sum))) return e;
  const DWORD total = static_cast<DWORD>(1 + header.length + sum);
  BYTE* buffer = static_cast<BYTE*>(std::malloc(total));
  if (!buffer) return kAsnNoMemory;
  buffer[0] = identifier;
  header.Relocate(buffer + 1);
  BYTE* p = buffer + 1 + header.length;
  auto place = [&p](auto& m) {
    if (!m.data) return;
    const DWORD n = m.length;
    m.Relocate(p);
    p += n;
  };
  (place(members), ...);
  TakeBuffer(buffer, total);
  return kAsnOk;
}

template <class It>
DWORD CAsn::BuildRange(BYTE identifier, CAsnLength& header, It first, It last) {
  uint64_t sum = 0;
  for (It it = first; it != last; ++it) sum += it->data ? it->length : 0u;
  if (sum > 0xFFFFFF00u) return kAsnEncodeError;
  if (DWORD e = header.Encode(static_cast<DWORD>(sum))) return e;
  const DWORD total = static_cast<DWORD>(1 + header.length + sum);
  BYTE* buffer = static_cast<BYTE*>(std::malloc(total));
  if (!buffer) return kAsnNoMemory;
  buffer[0] = identifier;
  header.Relocate(buffer + 1);
  BYTE* p = buffer + 1 + header.length;
  for (It it = first; it != last; ++it) {
    if (!it->data) continue;
    const DWORD n = it->length;
    it->Relocate(p);
    p += n;
  }
  TakeBuffer(buffer, total);
  return kAsnOk;
}

template <class... M>
void CAsn::RelocateWith(const BYTE* destination, CAsnLength& header, M&... members) {
  if (header.data) header.Relocate(Shift(header.data, destination));
  [[maybe_unused]] auto shift_member = [&](auto& m) {
    if (m.data) m.Relocate(Shift(m.data, destination));
  };
  (shift_member(members), ...);
  CAsn::Relocate(destination);
}
