// OBJECT IDENTIFIER between its contents octets (X.690 8.19) and dotted text.
#include "asn1/asn_oid.h"

#include <cstring>
#include <new>

namespace {

// Returns null both for a null `s` and for a failed allocation; callers treat a null result as out
// of memory.
std::unique_ptr<char[]> Duplicate(const char* s) {
  if (!s) return nullptr;
  const size_t n = std::strlen(s) + 1;
  std::unique_ptr<char[]> copy(new (std::nothrow) char[n]);
  if (copy) std::memcpy(copy.get(), s, n);
  return copy;
}

// Appends the decimal digits of v at p; returns the new end.
char* PutDecimal(char* p, uint64_t v) {
  // Twenty digits hold any 64-bit value, since 18446744073709551615 has 20 digits. The do-while
  // writes "0" for 0, and the digits are collected lowest first and then written out in reverse.
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) *p++ = digits[--n];
  return p;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one arc of dotted text at s[*at]: digits without a leading zero, fitting 64 bits.
bool ReadArc(std::string_view s, size_t* at, uint64_t* arc) {
  size_t i = *at;
  if (i >= s.size() || !IsDigit(s[i])) return false;
  // A zero is refused only when another digit follows it: "0" is read, "01" is not.
  if (s[i] == '0' && i + 1 < s.size() && IsDigit(s[i + 1])) return false;
  uint64_t v = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    const unsigned d = static_cast<unsigned>(s[i] - '0');
    // The check stops before `v * 10 + d` can wrap: "18446744073709551616" fails on its last
    // digit.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  *arc = v;
  *at = i;
  return true;
}

// Appends arc in base 128 (high bit on all octets but the last).
void PutBase128(std::vector<BYTE>* out, uint64_t arc) {
  // Each octet carries 7 bits, highest first: 840 becomes 86 48 and 113549 becomes 86 F7 0D.
  const int n = static_cast<int>(CAsn::CountDigits64(arc, 7));
  for (int i = 0; i < n; ++i) {
    BYTE octet = static_cast<BYTE>((arc >> (7 * (n - 1 - i))) & 0x7F);
    if (i + 1 < n) octet |= 0x80;
    out->push_back(octet);
  }
}

}  // namespace

namespace asn1 {

bool OidContents(std::string_view dotted, std::vector<BYTE>* out) {
  std::vector<BYTE> octets;
  size_t at = 0;
  uint64_t x = 0, y = 0;
  // Only 0, 1 and 2 are valid first arcs; text such as "3.1" fails here.
  if (!ReadArc(dotted, &at, &x) || x > 2) return false;
  if (at < dotted.size() && dotted[at] == '.') {
    ++at;
    if (!ReadArc(dotted, &at, &y)) return false;
    if (x < 2 && y > 39) return false;
    // Under 2 the second arc is unbounded, so values above UINT64_MAX - 80 are refused to keep 40
    // * 2 + y from wrapping.
    if (y > UINT64_MAX - 80) return false;
  } else if (at < dotted.size()) {
    return false;
  }
  // A lone first arc is encoded with y = 0: "1" becomes 40, the single octet 28.
  PutBase128(&octets, 40 * x + y);
  while (at < dotted.size()) {
    if (dotted[at] != '.') return false;
    ++at;
    uint64_t arc = 0;
    if (!ReadArc(dotted, &at, &arc)) return false;
    PutBase128(&octets, arc);
  }
  // The octets are built in a local vector so that `*out` is only appended to once the whole text
  // has parsed.
  out->insert(out->end(), octets.begin(), octets.end());
  return true;
}

}  // namespace asn1

CAsnObjectIdentifier::CAsnObjectIdentifier(const CAsnObjectIdentifier& other)
    : CAsn(other), header(other.header), text(Duplicate(other.text.get())) {}

CAsnObjectIdentifier& CAsnObjectIdentifier::operator=(const CAsnObjectIdentifier& other) {
  if (this == &other) return *this;
  CAsn::operator=(other);
  header = other.header;
  text = Duplicate(other.text.get());
  return *this;
}

bool CAsnObjectIdentifier::Is(const char* dotted) const {
  // The comparison is on exact text, so it matches only text written the way Decode writes it (no
  // leading zeros, no spaces).
  return text && dotted && std::strcmp(text.get(), dotted) == 0;
}

DWORD CAsnObjectIdentifier::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  text.reset();
  const BYTE* c = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagOid, header, &c, flags);
  // Empty contents and indefinite lengths are refused before the last contents octet is read.
  if (!e && (header.indefinite || header.value == 0)) e = kAsnDecodeError;
  // Each subidentifier ends with an octet below 80 and does not start with 80 (X.690 8.19.2).
  if (!e && (c[header.value - 1] & 0x80)) e = kAsnDecodeError;
  if (e) {
    Clear();
    return e;
  }
  // The check above ensures the last octet has its high bit clear, which keeps the inner loop
  // below from running past `end`.
  const BYTE* end = c + header.value;
  // Up to 20 digits and a dot per subidentifier, one more arc from the first, and the NUL.
  const size_t cap = static_cast<size_t>(header.value) * 21 + 24;
  std::unique_ptr<char[]> out(new (std::nothrow) char[cap]);
  if (!out) {
    Clear();
    return kAsnNoMemory;
  }
  char* p = out.get();
  bool first = true;
  for (const BYTE* q = c; q < end;) {
    // A subidentifier that starts with 80 has a leading zero digit in base 128, so it is not
    // minimal.
    if (*q == 0x80) {
      Clear();
      return kAsnDecodeError;
    }
    uint64_t v = 0;
    for (;;) {
      // A value with any of its top 7 bits set would lose them on the next 7-bit shift, so only
      // values up to 64 bits are accepted.
      if (v >> 57) {
        Clear();
        return kAsnDecodeError;  // more than 64 bits
      }
      v = (v << 7) | (*q & 0x7F);
      if (!(*q++ & 0x80)) break;
    }
    if (first) {
      // X.690 8.19.4: the first subidentifier is 40 * X + Y; X = 2 takes every value from 80 on.
      const uint64_t x = v < 40 ? 0 : v < 80 ? 1 : 2;
      p = PutDecimal(p, x);
      *p++ = '.';
      // For example, the first subidentifier 1079 gives x = 2 and y = 999, written as "2.999".
      p = PutDecimal(p, v - 40 * x);
      first = false;
    } else {
      *p++ = '.';
      p = PutDecimal(p, v);
    }
  }
  *p = '\0';
  // `text` is replaced only once the whole contents have parsed; every failure path clears it.
  text = std::move(out);
  return kAsnOk;
}

DWORD CAsnObjectIdentifier::Encode(const char* dotted) {
  Reset();
  // A null or empty string is refused before any parsing, with the same error as malformed text.
  if (!dotted || !*dotted) return kAsnEncodeError;
  std::vector<BYTE> octets;
  // Growing the vector can throw, so std::bad_alloc is turned into the no-memory code.
  try {
    if (!asn1::OidContents(dotted, &octets)) return kAsnEncodeError;
  } catch (const std::bad_alloc&) {
    return kAsnNoMemory;
  }
  // The copy of the text is taken before the element is built, so a failed allocation returns with
  // nothing built.
  std::unique_ptr<char[]> keep = Duplicate(dotted);
  if (!keep) return kAsnNoMemory;
  // A null content pointer is passed, so this type keeps only `header` and `text`, not a pointer
  // to its contents.
  DWORD e = BuildPrimitive(kAsnTagOid, header, octets.data(), static_cast<DWORD>(octets.size()),
                           nullptr);
  if (e) {
    Reset();
    return e;
  }
  text = std::move(keep);
  return kAsnOk;
}

DWORD CAsnObjectIdentifier::MatchExpected(const char* expected) {
  CAsnObjectIdentifier wanted;
  // The expected text is encoded into a temporary object; expected text that is itself malformed
  // also yields 32.
  if (wanted.Encode(expected) != kAsnOk) return kAsnDecodeError;
  // Only the contents octets are compared. They start after one identifier octet and
  // `header.length` length octets, so a long-form length in the input still matches.
  if (wanted.header.value != header.value ||
      std::memcmp(wanted.data + 1 + wanted.header.length, data + 1 + header.length, header.value) !=
          0)
    return kAsnDecodeError;
  return kAsnOk;
}

DWORD CAsnObjectIdentifier::DecodeExpected(const char* expected, const BYTE* bytes, size_t size) {
  DWORD e = DecodeAt(bytes, size, 1, kAsnTagOid);
  if (!e) e = MatchExpected(expected);
  // A failed decode or a mismatch resets the object, so it no longer views the caller's bytes.
  if (e) Reset();
  return e;
}

DWORD CAsnObjectIdentifier::DecodeChildExpected(const char* expected, CAsn& parent,
                                                const BYTE** cursor) {
  if (!cursor) return kAsnDecodeError;
  DWORD e = DecodeIn(parent, *cursor, 1, kAsnTagOid);
  if (!e) e = MatchExpected(expected);
  // On failure the cursor is left where it was, so the caller can try another decoder at the same
  // place.
  if (e) {
    Reset();
    return e;
  }
  // After a match, the parent's result for the advance is what gets returned, even when that
  // result is not 0.
  return parent.AdvanceCursor(length, cursor);
}
