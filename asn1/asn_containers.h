// The container templates: SEQUENCE OF (CAsnSequence<T>), SET OF (CAsnSet<T>) and an explicit
// context tag around one member (CAsnTag<Tag, T>).
#pragma once

#include <algorithm>
#include <concepts>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "asn1/asn.h"

class CAsnOctetString;

// The single-input encoder an element type may offer to CAsnSequence<T>::EncodeValues.
template <class T>
concept AsnHasSingleInputEncoder = requires(T t, const void* record, const void* param) {
  { t.EncodeFromRecord(record, param) } -> std::same_as<DWORD>;
};

// CAsnCollection: what SEQUENCE OF and SET OF share; `Id` is the type's identifier octet.
template <class T, BYTE Id>
class CAsnCollection : public CAsn {
 public:
  // Decode: empties `elements`, then decodes every element of the contents (X.690 8.10, 8.12).
  // An empty collection decodes to no elements; a failing element clears and is returned.
  DWORD Decode(DWORD flags, DWORD tag) override {
    elements.clear();
    if (flags & 0xFF) Clear();
    const BYTE* cursor = nullptr;
    DWORD e = ReadHeader(tag ? tag : Id, header, &cursor, flags);
    if (e) {
      Clear();
      return e;
    }
    if (cursor == contentEnd_) return kAsnOk;
    try {
      // One allocation for the usual sizes; past that the vector grows only with elements that
      // really decode, so hostile counts cannot reserve memory ahead of valid input.
      elements.reserve(std::min<size_t>(CountElements(cursor), kReserveLimit));
      T work;
      for (;;) {
        e = work.DecodeIn(*this, cursor, 1, 0);
        if (e) break;
        const DWORD n = work.length;
        elements.push_back(std::move(work));
        e = AdvanceCursor(n, &cursor);
        if (e == kAsnUnexpectedEnd) return kAsnOk;
        if (e) break;
      }
    } catch (const std::bad_alloc&) {
      e = kAsnNoMemory;
    }
    Clear();
    return e;
  }

  // GetAt: a copy of element i (a second view on its bytes); an empty T when i is out of range.
  T GetAt(size_t i) const { return i < elements.size() ? elements[i] : T(); }
  // Resize: grows or shrinks `elements` to `count`. 2 no memory.
  DWORD Resize(size_t count) {
    try {
      if (elements.size() != count) elements.resize(count);
    } catch (const std::bad_alloc&) {
      return kAsnNoMemory;
    }
    return kAsnOk;
  }
  void Clear() {
    header.Reset();
    for (T& element : elements) element.Reset();
    elements.clear();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) {
    for (T& element : elements)
      if (element.data) element.Relocate(Shift(element.data, destination));
    RelocateWith(destination, header);
  }

  CAsnLength header;
  std::vector<T> elements;

 private:
  // At most 256 KiB reserved ahead (over 5,000 raw certificates, 256 SignerInfos).
  static constexpr size_t kReserveLimit = std::max<size_t>(1, (256u << 10) / sizeof(T));

  // CountElements: how many elements the contents hold (to size the vector once); a
  // malformed element stops the count, the decode itself then reports it.
  size_t CountElements(const BYTE* cursor) const {
    size_t n = 0;
    while (cursor < contentEnd_) {
      uint64_t extent = 0;
      if (FindBerExtent(cursor, contentEnd_, depth_ + 1, kAsnDecodeError, &extent)) break;
      cursor += extent;
      ++n;
    }
    return n;
  }
};

// CAsnSequence<T>: SEQUENCE OF T.
template <class T>
class CAsnSequence final : public CAsnCollection<T, kAsnTagSequence> {
 public:
  // EncodeValues: one element per input record (values is an array of `count` record pointers),
  // each built by the element type's single-input encoder with `param`. 6 when the element type
  // has none, 31 for OCTET STRING elements, 2 no memory; the object is reset on failure.
  DWORD EncodeValues(const void* values, DWORD count, const void* param) override {
    const void* const* records = static_cast<const void* const*>(values);
    return EncodeEach(count, [&](T& element, DWORD i) -> DWORD {
      if constexpr (AsnHasSingleInputEncoder<T>) {
        return element.EncodeFromRecord(records ? records[i] : nullptr, param);
      } else if constexpr (std::is_same_v<T, CAsnOctetString>) {
        return kAsnEncodeError;
      } else {
        return kAsnInternal;
      }
    });
  }
  // EncodeEach: `count` elements, element i built by encode(element, i) (0 or its number), then
  // the SEQUENCE OF around them (30 00 for none). 2 no memory; the object is reset on failure.
  template <class F>
  DWORD EncodeEach(DWORD count, F&& encode) {
    this->Clear();
    this->Free();
    if (DWORD e = this->Resize(count)) return e;
    for (DWORD i = 0; i < count; ++i) {
      if (DWORD e = encode(this->elements[i], i)) {
        this->Reset();
        return e;
      }
    }
    DWORD e = this->BuildRange(kAsnTagSequence, this->header, this->elements.begin(),
                               this->elements.end());
    if (e) this->Reset();
    return e;
  }
};

// CAsnSet<T>: SET OF T (decoded only).
template <class T>
class CAsnSet final : public CAsnCollection<T, kAsnTagSet> {};

// CAsnTag<Tag, T>: an explicit context tag around one T.
template <BYTE Tag, class T>
class CAsnTag final : public CAsn {
 public:
  // Decode: the tag, then `inner` as its only member; 0 and 41 from the member are success.
  DWORD Decode(DWORD flags, DWORD tag) override {
    if (flags & 0xFF) {
      header.Reset();
      inner.Reset();
    }
    const BYTE* cursor = nullptr;
    DWORD e = ReadHeader(tag ? tag : Tag, header, &cursor, flags);
    // The member's own errors (41 included) are returned as they are; after it, the tag's
    // contents may end (41) or go on (0), both success.
    if (!e) e = inner.DecodeIn(*this, cursor, flags, 0);
    if (!e && AdvanceCursor(inner.length, &cursor) == kAsnDecodeError) e = kAsnDecodeError;
    if (e) {
      header.Reset();
      inner.Reset();
    }
    return e;
  }
  // EncodeInner: the tag around `inner` as it has just been encoded (A0 00 when it is empty).
  DWORD EncodeInner() {
    header.Reset();
    Free();
    DWORD e = Build(Tag, header, inner);
    if (e) Reset();
    return e;
  }
  void Clear() {
    header.Reset();
    inner.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) { RelocateWith(destination, header, inner); }

  CAsnLength header;
  T inner;
};
