// The element core: ownership, bounded header reading, the cursor walk and length octets.
#include "asn1/asn.h"

#include <cstdlib>
#include <cstring>

#include "asn1/der_length.h"

// The source keeps viewing the same octets after the copy but no longer owns them, so it must not
// be used after whichever object now frees them; a copy of a copy moves ownership again.
CAsn::CAsn(const CAsn& other) noexcept
    : data(other.data),
      length(other.length),
      ownsData(other.ownsData),
      limit_(other.limit_),
      contentEnd_(other.contentEnd_),
      outermost_(other.outermost_),
      depth_(other.depth_) {
  other.ownsData = false;  // the copy is now the one owner
}

CAsn& CAsn::operator=(const CAsn& other) noexcept {
  // Without this check, Free would release the very buffer that is about to be adopted.
  if (this == &other) return *this;
  // This object's own buffer is released first, then the other's pointers and ownership are taken
  // over as in the copy constructor.
  Free();
  data = other.data;
  length = other.length;
  ownsData = other.ownsData;
  limit_ = other.limit_;
  contentEnd_ = other.contentEnd_;
  outermost_ = other.outermost_;
  depth_ = other.depth_;
  other.ownsData = false;
  return *this;
}

CAsn::~CAsn() { Free(); }

DWORD CAsn::EncodeValues(const void*, DWORD, const void*) { return kAsnEncodeError; }

DWORD CAsn::Decode(DWORD, DWORD) { return kAsnDecodeError; }

DWORD CAsn::Allocate(DWORD n) {
  Free();
  // A request for zero octets still mallocs one, so data is non-null and the object does not look
  // empty; length stays n.
  BYTE* buffer = static_cast<BYTE*>(std::malloc(n ? n : 1));
  if (!buffer) return kAsnNoMemory;
  TakeBuffer(buffer, n);
  outermost_ = true;
  return kAsnOk;
}

void CAsn::Attach(const BYTE* bytes, size_t size) {
  Free();
  data = bytes;
  ownsData = false;
  // A null buffer leaves limit_ null, which ReadHeader rejects with 32. The length of 0 left by
  // Free lets the first decode set length to whatever extent it finds.
  limit_ = bytes ? bytes + size : nullptr;
  contentEnd_ = nullptr;
  outermost_ = true;
  depth_ = 0;
}

void CAsn::AttachIn(const CAsn& parent, const BYTE* at) {
  Free();
  data = at;
  ownsData = false;
  // Member reads are bounded by the parent's contentEnd_, so a member can never reach past its
  // parent; with outermost_ false, such an overrun reports 32 rather than 41.
  limit_ = parent.contentEnd_;
  contentEnd_ = nullptr;
  outermost_ = false;
  depth_ = parent.depth_ + 1;
}

void CAsn::AttachSame(const CAsn& other) {
  Free();
  data = other.data;
  ownsData = false;
  // Keeping length makes SetLength reject a second decode that finds a longer extent than the
  // first; contentEnd_ is cleared so that decode sets it again.
  length = other.length;
  limit_ = other.limit_;
  contentEnd_ = nullptr;
  outermost_ = other.outermost_;
  depth_ = other.depth_ + 1;
}

void CAsn::Free() {
  if (ownsData && data) std::free(const_cast<BYTE*>(data));
  data = nullptr;
  length = 0;
  // ownsData becomes true again here, so Attach and AttachIn clear it after Free when they view
  // borrowed bytes.
  ownsData = true;
  limit_ = nullptr;
  contentEnd_ = nullptr;
}

void CAsn::TakeBuffer(BYTE* buffer, DWORD size) {
  Free();
  data = buffer;
  length = size;
  ownsData = true;
  // Both bounds sit at the end of the buffer, so an owned encoding is read as one whole outermost
  // element.
  limit_ = buffer + size;
  contentEnd_ = buffer + size;
  outermost_ = true;
  depth_ = 0;
}

DWORD CAsn::BuildPrimitive(BYTE identifier, CAsnLength& header, const BYTE* content, DWORD n,
                           const BYTE** content_out) {
  // The cap leaves room for the identifier and length octets, so total cannot wrap a DWORD.
  if (n > 0xFFFFFF00u) return kAsnEncodeError;
  // The length octets are encoded first so total is known before allocating; for example, n = 200
  // with a two-octet header gives 1 + 2 + 200 = 203.
  if (DWORD e = header.Encode(n)) return e;
  const DWORD total = 1 + header.length + n;
  BYTE* buffer = static_cast<BYTE*>(std::malloc(total));
  if (!buffer) {
    header.Reset();
    return kAsnNoMemory;
  }
  buffer[0] = identifier;
  // The header's owned length octets move into the new buffer and are freed, so the header only
  // views them afterwards.
  header.Relocate(buffer + 1);
  BYTE* body = buffer + 1 + header.length;
  if (n) std::memcpy(body, content, n);
  TakeBuffer(buffer, total);
  if (content_out) *content_out = body;
  return kAsnOk;
}

DWORD CAsn::SetLength(DWORD n) {
  // A length of 0 means the extent is unknown (after Attach or Free); otherwise a decoded extent
  // may not exceed it.
  if (length != 0 && length < n) return kAsnUnexpectedEnd;
  length = n;
  return kAsnOk;
}

DWORD CAsn::DecodeAt(const BYTE* bytes, size_t size, DWORD flags, DWORD tag) {
  Attach(bytes, size);
  DWORD e = Decode(flags, tag);
  // Freeing on failure leaves data null, which is how EndedParent tells a member's own 41 from the
  // end of its parent.
  if (e) Free();
  return e;
}

DWORD CAsn::DecodeIn(const CAsn& parent, const BYTE* at, DWORD flags, DWORD tag) {
  AttachIn(parent, at);
  DWORD e = Decode(flags, tag);
  if (e) Free();
  return e;
}

DWORD CAsn::DecodeChild(CAsn& parent, const BYTE** cursor, DWORD flags, DWORD tag) {
  if (!cursor) return kAsnDecodeError;
  // The member's own error comes back as it is, 41 included (a required element of it is
  // missing); the member is then left empty, which is how EndedParent tells that 41 from the
  // advance's.
  if (DWORD e = DecodeIn(parent, *cursor, flags, tag)) return e;
  // The step is the member's whole encoded length, so the cursor lands on the next member's
  // identifier; landing exactly on the parent's contentEnd_ gives 41 and leaves the cursor in
  // place.
  return parent.AdvanceCursor(length, cursor);
}

// X.690 8.1.2: the library reads single-octet identifiers only; 8.1.3: length octets.
DWORD CAsn::ReadHeader(DWORD tag, CAsnLength& header, const BYTE** content, DWORD flags) {
  // No data or no limit is 32, nesting beyond kAsnMaxDepth is 32, and an empty view is a
  // truncation; all of this is checked before any octet is read.
  if (!data || !limit_) return kAsnDecodeError;
  if (depth_ > kAsnMaxDepth) return kAsnDecodeError;
  if (data >= limit_) return PastLimit();
  const BYTE id = data[0];
  // 00 is the first end-of-contents octet, and a tag-number field with every bit set announces a
  // multi-octet identifier; neither is accepted as the start of an element here.
  if (id == 0x00 || (id & kAsnTagNumberBits) == kAsnTagNumberBits) return kAsnDecodeError;
  // Only the low octet of tag is compared, and 0 accepts any identifier.
  tag &= 0xFF;
  // The constructed variant of a primitive identifier is BER only for OCTET STRING here.
  if (tag != 0 && id != tag &&
      !(tag == kAsnTagOctetString && id == kAsnTagConstructedOctetString)) {
    return kAsnDecodeError;
  }
  if (DWORD e = header.DecodeOctets(*this, data + 1)) return e;
  // This is computed in 64 bits so that a four-octet length near 2^32 cannot wrap; for example, 30
  // 05 gives head 2 and total 7.
  const uint64_t head = 1 + uint64_t{header.length};
  uint64_t total;
  if (header.indefinite) {
    // X.690 8.1.3.2: the indefinite form is for constructed encodings only.
    if (!(id & kAsnConstructedBit)) return kAsnDecodeError;
    // The indefinite form has no length to add, so the members are walked to the matching 00 00,
    // and total includes those two octets.
    if (DWORD e = FindBerExtent(data, limit_, depth_, PastLimit(), &total)) return e;
  } else {
    total = head + header.value;
  }
  // The extent must fit between data and limit_; a short outermost buffer gives 41, while a member
  // overrunning its parent gives 32.
  if (total > static_cast<uint64_t>(limit_ - data)) return PastLimit();
  if (total > 0xFFFFFFFFu) return kAsnDecodeError;
  if (DWORD e = SetLength(static_cast<DWORD>(total))) return e;
  length = static_cast<DWORD>(total);
  // For example, 30 80 02 01 01 00 00 gives total 7 and contentEnd_ at data + 5, so the member
  // walk never reads the closing 00 00 as an element.
  contentEnd_ = data + total - (header.indefinite ? 2 : 0);
  if (content) *content = data + head;
  return kAsnOk;
}

DWORD CAsn::AdvanceCursor(DWORD n, const BYTE** cursor) {
  if (!data || !contentEnd_ || !cursor || !*cursor) return kAsnDecodeError;
  if (*cursor < data || *cursor > contentEnd_) return kAsnDecodeError;
  // A member that advances nothing would make a loop; one that passes the end is malformed.
  if (n == 0 || n > static_cast<size_t>(contentEnd_ - *cursor)) return kAsnDecodeError;
  // Reaching the end exactly reports 41 without moving the cursor, so a member loop stops on its
  // last member and the cursor never points past the contents.
  if (*cursor + n == contentEnd_) return kAsnUnexpectedEnd;
  *cursor += n;
  return kAsnOk;
}

DWORD CAsn::SkipElement(DWORD tag, bool whole, const BYTE** cursor) {
  if (!data || !contentEnd_ || !cursor || !*cursor) return kAsnDecodeError;
  const BYTE* p = *cursor;
  if (p < data || p >= contentEnd_) return kAsnDecodeError;
  if (*p != (tag & 0xFF)) return kAsnDecodeError;
  // With outermost_ false, an overrun of the length octets past contentEnd_ gives 32.
  CAsn scope;  // the bounds of a member of this object
  scope.limit_ = contentEnd_;
  scope.outermost_ = false;
  CAsnLength len;
  DWORD e = len.DecodeOctets(scope, p + 1);
  if (e) return e;
  uint64_t step = 1 + uint64_t{len.length};
  // Without whole, the step is the identifier plus the length octets, which enters a constructed
  // element at its first member; for example, 30 82 01 00 steps 4.
  if (whole) {
    if (len.indefinite) {
      if (!(*p & kAsnConstructedBit)) return kAsnDecodeError;
      // Passing kAsnDecodeError as the past-limit result makes any overrun inside this object 32.
      e = FindBerExtent(p, contentEnd_, depth_ + 1, kAsnDecodeError, &step);
      if (e) return e;
    } else {
      step += len.value;
    }
  }
  if (step > 0xFFFFFFFFu) return kAsnDecodeError;
  return AdvanceCursor(static_cast<DWORD>(step), cursor);
}

void CAsn::Relocate(const BYTE* destination) {
  if (ownsData && data) {
    // memmove tolerates overlap between the old and new locations.
    std::memmove(const_cast<BYTE*>(destination), data, length);
    std::free(const_cast<BYTE*>(data));
  }
  ownsData = false;
  const BYTE* old = data;
  data = destination;
  // contentEnd_ keeps its offset from the start, and limit_ is narrowed to the element itself.
  if (old && contentEnd_) contentEnd_ = destination + (contentEnd_ - old);
  limit_ = destination ? destination + length : nullptr;
}

DWORD CAsn::CountDigits(DWORD v, DWORD k) { return CountDigits64(v, k); }

DWORD CAsn::CountDigits64(ULONGLONG v, DWORD k) {
  DWORD n = 1;
  // A k of 0, or of 64 and above, gives 1 and avoids a shift by the full width; otherwise each
  // shift by k drops one digit, so v = 0x1FF with k = 8 shifts to 1 and then 0, giving 2.
  if (k == 0 || k >= 64) return n;
  while ((v >>= k) != 0) ++n;
  return n;
}

DWORD FindBerExtent(const BYTE* p, const BYTE* limit, int depth, DWORD past_limit,
                    uint64_t* extent) {
  if (depth > kAsnMaxDepth) return kAsnDecodeError;
  const BYTE* start = p;
  // The identifier and the first length octet are each checked against limit before they are read.
  if (p >= limit) return past_limit;
  const BYTE id = *p++;
  if (id == 0x00 || (id & kAsnTagNumberBits) == kAsnTagNumberBits) return kAsnDecodeError;
  if (p >= limit) return past_limit;
  const BYTE first = *p++;
  if (first < 0x80) {
    // In the short form the extent is 2 + first, so 30 03 gives 5; it is accepted only when every
    // content octet lies before limit.
    if (first > static_cast<size_t>(limit - p)) return past_limit;
    *extent = (p - start) + first;
    return kAsnOk;
  }
  if (first != 0x80) {
    const int k = first & 0x7F;
    // At most four length octets are read, as in CAsnLength::Decode; the value is built big-endian
    // in 64 bits, and the contents must still fit before limit.
    if (k > 4) return kAsnDecodeError;
    if (k > limit - p) return past_limit;
    uint64_t value = 0;
    for (int i = 0; i < k; ++i) value = (value << 8) | *p++;
    if (value > static_cast<uint64_t>(limit - p)) return past_limit;
    *extent = (p - start) + value;
    return kAsnOk;
  }
  if (!(id & kAsnConstructedBit)) return kAsnDecodeError;
  // Indefinite: members until the end-of-contents octets 00 00 (X.690 8.1.5).
  for (;;) {
    // Each round needs two readable octets to test for end-of-contents; otherwise the next
    // member's extent is found one level deeper and skipped, so depth bounds the nesting and p
    // always advances by at least 2.
    if (limit - p < 2) return past_limit;
    if (p[0] == 0x00 && p[1] == 0x00) {
      *extent = (p + 2) - start;
      return kAsnOk;
    }
    uint64_t inner = 0;
    if (DWORD e = FindBerExtent(p, limit, depth + 1, past_limit, &inner)) return e;
    p += inner;
  }
}

// ---- CAsnLength ----

DWORD CAsnLength::DecodeOctets(const CAsn& owner, const BYTE* at) {
  Free();
  data = at;
  ownsData = false;
  // Copying the owner's bounds makes a truncation 41 under an outermost owner and 32 under any
  // other.
  limit_ = owner.limit_;
  outermost_ = owner.outermost_;
  depth_ = owner.depth_;
  // Flags 1 clears value and indefinite first; the tag is not used.
  DWORD e = Decode(1, 0);
  if (e) {
    // Reset on failure leaves value 0 and no data.
    Reset();
  }
  return e;
}

// X.690 8.1.3.4-5: short, long (up to four octets here) and the indefinite form.
DWORD CAsnLength::Decode(DWORD, DWORD) {
  Clear();
  if (!data || !limit_) return kAsnDecodeError;
  if (data >= limit_) return PastLimit();
  const BYTE first = data[0];
  if (first < 0x80) {
    value = first;
    length = 1;
    return kAsnOk;
  }
  if (first == 0x80) {
    indefinite = true;
    length = 1;
    return kAsnOk;
  }
  const int k = first & 0x7F;
  if (k > 4) return kAsnDecodeError;
  // The k length octets follow the first, so k + 1 octets must lie before limit_; for example, 82
  // 01 at the end of a buffer has 2 available but needs 3, so it is a truncation.
  if (k >= limit_ - data) return PastLimit();
  DWORD v = 0;
  // The octets are read big-endian: 82 01 00 gives value 256 and length 3.
  for (int i = 1; i <= k; ++i) v = (v << 8) | data[i];
  value = v;
  length = static_cast<DWORD>(k + 1);
  return kAsnOk;
}

DWORD CAsnLength::Encode(DWORD v) {
  // Any earlier owned octets and value are dropped before new ones are made.
  Reset();
  // 127 takes the long form 81 7F on purpose: peers expect the octets this system always wrote.
  constexpr asn1::DerLengthForm kForm = asn1::DerLengthForm::kLong127;
  const DWORD n = static_cast<DWORD>(asn1::DerLengthSize(v, kForm));
  BYTE* buffer = static_cast<BYTE*>(std::malloc(n));
  if (!buffer) return kAsnNoMemory;
  asn1::WriteDerLength(buffer, v, kForm);
  TakeBuffer(buffer, n);
  value = v;
  return kAsnOk;
}

void CAsnLength::Reset() {
  Clear();
  Free();
}
