// OBJECT IDENTIFIER between its contents octets (X.690 8.19) and dotted text.
#include "asn1/asn_oid.h"

#include <cstring>
#include <new>

namespace {

std::unique_ptr<char[]> Duplicate(const char* s) {
  if (!s) return nullptr;
  const size_t n = std::strlen(s) + 1;
  std::unique_ptr<char[]> copy(new (std::nothrow) char[n]);
  if (copy) std::memcpy(copy.get(), s, n);
  return copy;
}

// Appends the decimal digits of v at p; returns the new end.
char* PutDecimal(char* p, uint64_t v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) *p++ = digits[--n];
  return p;
}

// Reads one arc of dotted text: digits without a leading zero, fitting 64 bits.
bool ReadArc(const char*& s, uint64_t* arc) {
  if (*s < '0' || *s > '9') return false;
  if (*s == '0' && s[1] >= '0' && s[1] <= '9') return false;
  uint64_t v = 0;
  while (*s >= '0' && *s <= '9') {
    const unsigned d = static_cast<unsigned>(*s - '0');
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
    ++s;
  }
  *arc = v;
  return true;
}

// Writes arc in base 128 (high bit on all octets but the last); returns the octet count.
int PutBase128(BYTE* out, uint64_t arc) {
  const int n = static_cast<int>(CAsn::CountDigits64(arc, 7));
  for (int i = 0; i < n; ++i) {
    out[i] = static_cast<BYTE>((arc >> (7 * (n - 1 - i))) & 0x7F);
    if (i + 1 < n) out[i] |= 0x80;
  }
  return n;
}

}  // namespace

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
  return text && dotted && std::strcmp(text.get(), dotted) == 0;
}

DWORD CAsnObjectIdentifier::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  text.reset();
  const BYTE* c = nullptr;
  DWORD e = ReadHeader(tag ? tag : 0x06, header, &c, flags);
  if (!e && (header.indefinite || header.value == 0)) e = kAsnDecodeError;
  // Each subidentifier ends with an octet below 80 and does not start with 80 (X.690 8.19.2).
  if (!e && (c[header.value - 1] & 0x80)) e = kAsnDecodeError;
  if (e) {
    Clear();
    return e;
  }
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
    if (*q == 0x80) {
      Clear();
      return kAsnDecodeError;
    }
    uint64_t v = 0;
    for (;;) {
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
      p = PutDecimal(p, v - 40 * x);
      first = false;
    } else {
      *p++ = '.';
      p = PutDecimal(p, v);
    }
  }
  *p = '\0';
  text = std::move(out);
  return kAsnOk;
}

DWORD CAsnObjectIdentifier::Encode(const char* dotted) {
  Reset();
  if (!dotted || !*dotted) return kAsnEncodeError;
  const size_t len = std::strlen(dotted);
  // Each arc of n digits needs at most n octets; a single digit arc one octet.
  std::unique_ptr<BYTE[]> octets(new (std::nothrow) BYTE[len + 10]);
  if (!octets) return kAsnNoMemory;
  const char* s = dotted;
  uint64_t x = 0, y = 0;
  if (!ReadArc(s, &x) || x > 2) return kAsnEncodeError;
  if (*s == '.') {
    ++s;
    if (!ReadArc(s, &y)) return kAsnEncodeError;
    if (x < 2 && y > 39) return kAsnEncodeError;
    if (y > UINT64_MAX - 80) return kAsnEncodeError;
  } else if (*s) {
    return kAsnEncodeError;
  }
  int n = PutBase128(octets.get(), 40 * x + y);
  while (*s) {
    if (*s != '.') return kAsnEncodeError;
    ++s;
    uint64_t arc = 0;
    if (!ReadArc(s, &arc)) return kAsnEncodeError;
    n += PutBase128(octets.get() + n, arc);
  }
  std::unique_ptr<char[]> keep = Duplicate(dotted);
  if (!keep) return kAsnNoMemory;
  DWORD e = BuildPrimitive(0x06, header, octets.get(), static_cast<DWORD>(n), nullptr);
  if (e) {
    Reset();
    return e;
  }
  text = std::move(keep);
  return kAsnOk;
}

DWORD CAsnObjectIdentifier::MatchExpected(const char* expected) {
  CAsnObjectIdentifier wanted;
  if (wanted.Encode(expected) != kAsnOk) return kAsnDecodeError;
  if (wanted.header.value != header.value ||
      std::memcmp(wanted.data + 1 + wanted.header.length, data + 1 + header.length, header.value) !=
          0)
    return kAsnDecodeError;
  return kAsnOk;
}

DWORD CAsnObjectIdentifier::DecodeExpected(const char* expected, const BYTE* bytes, size_t size) {
  DWORD e = DecodeAt(bytes, size, 1, 0x06);
  if (!e) e = MatchExpected(expected);
  if (e) Reset();
  return e;
}

DWORD CAsnObjectIdentifier::DecodeChildExpected(const char* expected, CAsn& parent,
                                                const BYTE** cursor) {
  if (!cursor) return kAsnDecodeError;
  DWORD e = DecodeIn(parent, *cursor, 1, 0x06);
  if (!e) e = MatchExpected(expected);
  if (e) {
    Reset();
    return e;
  }
  return parent.AdvanceCursor(length, cursor);
}
