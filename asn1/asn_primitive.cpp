// Decoders and encoders of the leaf types.
#include "asn1/asn_primitive.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

// ---- BOOLEAN (X.690 11.1: DER writes FF for TRUE; only 00 and FF are read) ----

DWORD CAsnBoolean::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* c = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagBoolean, header, &c, flags);
  // Only a single contents octet of 00 or FF is accepted, so a BER TRUE such as 01 is refused.
  if (!e && (header.value != 1 || (c[0] != 0x00 && c[0] != 0xFF))) e = kAsnDecodeError;
  if (e) {
    Clear();
    return e;
  }
  // `value` is set only after every check has passed; on failure Clear leaves it at its default of
  // true.
  value = c[0] == 0xFF;
  return kAsnOk;
}

DWORD CAsnBoolean::Encode(bool v) {
  Reset();
  const BYTE octet = v ? 0xFF : 0x00;
  DWORD e = BuildPrimitive(kAsnTagBoolean, header, &octet, 1, nullptr);
  if (e) {
    Reset();
    return e;
  }
  value = v;
  return kAsnOk;
}

// ---- INTEGER as a 32-bit value ----

DWORD CAsnInteger::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* c = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagInteger, header, &c, flags);
  // X.690 8.3.1: at least one content octet; more than four do not fit the value.
  if (!e && (header.value == 0 || header.value > 4 || header.indefinite)) e = kAsnDecodeError;
  if (e) {
    Clear();
    return e;
  }
  // The sign of the first octet is pre-filled: for 02 01 80, v starts at FFFFFFFF and becomes
  // FFFFFF80, which is -128.
  uint32_t v = (c[0] & 0x80) ? 0xFFFFFFFFu : 0u;
  // With four octets the pre-filled bits are all shifted out, so FF FF FF FF reads as -1.
  for (DWORD i = 0; i < header.value; ++i) v = (v << 8) | c[i];
  value = static_cast<LONG>(v);
  return kAsnOk;
}

DWORD CAsnInteger::Encode(LONG v) {
  Reset();
  BYTE octets[5];
  DWORD n;
  if (v >= 0) {
    n = CountDigits(static_cast<DWORD>(v), 8);
    // A top bit set in the highest octet would read back as negative, so a 00 octet is added: 128
    // becomes 00 80 and 255 becomes 00 FF.
    if ((static_cast<DWORD>(v) >> (8 * (n - 1))) & 0x80) ++n;
  } else {
    // The fewest octets whose two's complement is v: drop leading FF while the next keeps the sign.
    n = 4;
    const uint32_t u = static_cast<uint32_t>(v);
    while (n > 1 && ((u >> (8 * (n - 1))) & 0xFF) == 0xFF && ((u >> (8 * (n - 2))) & 0x80)) --n;
  }
  const uint64_t u = static_cast<uint64_t>(static_cast<int64_t>(v));
  // The lowest n octets of the sign-extended value are written highest first.
  for (DWORD i = 0; i < n; ++i) octets[i] = static_cast<BYTE>(u >> (8 * (n - 1 - i)));
  DWORD e = BuildPrimitive(kAsnTagInteger, header, octets, n, nullptr);
  if (e) {
    Reset();
    return e;
  }
  value = v;
  return kAsnOk;
}

// ---- INTEGER as octets ----

DWORD CAsnIntegerOctetString::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* c = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagInteger, header, &c, flags);
  // Any definite length is kept, zero included; the octets are not checked for minimal form.
  if (!e && header.indefinite) e = kAsnDecodeError;
  if (e) {
    Clear();
    return e;
  }
  content = c;
  return kAsnOk;
}

DWORD CAsnIntegerOctetString::Encode(ULONGLONG v) {
  Reset();
  BYTE octets[9];
  const DWORD n = CountDigits64(v, 8);
  DWORD at = 0;
  // A top bit set needs a leading 00: ~0 becomes 00 followed by eight FF, 9 octets, the full size
  // of `octets`.
  if ((v >> (8 * (n - 1))) & 0x80) octets[at++] = 0x00;
  for (DWORD i = 0; i < n; ++i) octets[at++] = static_cast<BYTE>(v >> (8 * (n - 1 - i)));
  DWORD e = BuildPrimitive(kAsnTagInteger, header, octets, at, &content);
  if (e) Reset();
  return e;
}

DWORD CAsnIntegerOctetString::EncodeGuidNonce() {
  Reset();
  BYTE guid[16];
  size_t got = 0;
  // getrandom may return fewer octets than asked for, so it is called until all 16 are filled; an
  // interrupted call is retried and any other error returns 27.
  while (got < sizeof guid) {
    ssize_t r = getrandom(guid + got, sizeof guid - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return kAsnNoGuid;
    }
    got += static_cast<size_t>(r);
  }
  // A version-4 GUID in the octet order of its text form.
  guid[6] = static_cast<BYTE>((guid[6] & 0x0F) | 0x40);
  guid[8] = static_cast<BYTE>((guid[8] & 0x3F) | 0x80);
  // Peers reject negative or non-minimal INTEGER nonces: the first octet is kept in 01-7F.
  guid[0] &= 0x7F;
  // A first octet of 00 would make the INTEGER non-minimal, so it is raised to 01 and all 16
  // octets stay significant.
  if (guid[0] == 0) guid[0] = 0x01;
  DWORD e = BuildPrimitive(kAsnTagInteger, header, guid, sizeof guid, &content);
  if (e) Reset();
  return e;
}

// ---- BIT STRING with one bit ----

DWORD CAsnBitStringIdx::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* c = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagBitString, header, &c, flags);
  // X.690 8.6.2: the unused-bits octet is always there, 0 to 7, and 0 for an empty string.
  if (!e &&
      (header.indefinite || header.value == 0 || c[0] > 7 || (header.value == 1 && c[0] != 0)))
    e = kAsnDecodeError;
  if (e) {
    Clear();
    return e;
  }
  // The last bit held is 8 bits per data octet minus the unused ones, counted from 0: 03 02 05 20
  // gives 16 - 8 - 5 - 1 = 2. An empty string, 03 01 00, gives -1.
  const int64_t last = 8 * int64_t{header.value} - 8 - c[0] - 1;
  // Strings long enough that the last bit index would overflow LONG are refused.
  if (last > 0x7FFFFFFF) {
    Clear();
    return kAsnDecodeError;
  }
  index = static_cast<LONG>(last);
  return kAsnOk;
}

DWORD CAsnBitStringIdx::Encode(LONG n) {
  Reset();
  if (n < 0 || n > 0x7FFFFFF0) return kAsnEncodeError;
  // The buffer is one unused-bits octet plus n / 8 + 1 data octets. For n = 25 that is 5 octets:
  // 06, then 00 00 00, then 40.
  const DWORD count = static_cast<DWORD>(n) / 8 + 2;
  BYTE* octets = static_cast<BYTE*>(std::calloc(count, 1));
  if (!octets) return kAsnNoMemory;
  octets[0] = static_cast<BYTE>(7 - n % 8);
  // Bit n is bit n % 8 of the last octet, counted from its high bit; the 7 - n % 8 bits below it
  // are the unused ones.
  octets[count - 1] = static_cast<BYTE>(0x80 >> (n % 8));
  DWORD e = BuildPrimitive(kAsnTagBitString, header, octets, count, nullptr);
  std::free(octets);
  if (e) {
    Reset();
    return e;
  }
  index = n;
  return kAsnOk;
}

// ---- GeneralizedTime ----

DWORD CAsnGeneralizedTime::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* c = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagGeneralizedTime, header, &c, flags);
  if (!e && header.indefinite) e = kAsnDecodeError;
  if (e) {
    Clear();
    return e;
  }
  content = c;
  return kAsnOk;
}

DWORD CAsnGeneralizedTime::EncodeNow() {
  timespec now{};
  // The fractional second comes from the nanoseconds of CLOCK_REALTIME, cut down to milliseconds
  // below.
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm{};
  gmtime_r(&now.tv_sec, &tm);
  SYSTEMTIME utc{};
  utc.wYear = static_cast<WORD>(tm.tm_year + 1900);
  utc.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  utc.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  utc.wDay = static_cast<WORD>(tm.tm_mday);
  utc.wHour = static_cast<WORD>(tm.tm_hour);
  utc.wMinute = static_cast<WORD>(tm.tm_min);
  utc.wSecond = static_cast<WORD>(tm.tm_sec);
  utc.wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
  return EncodeTime(utc);
}

// RFC 5280 4.1.2.5.2 / X.690 11.7: Z, and a fraction without trailing zeros.
DWORD CAsnGeneralizedTime::EncodeTime(const SYSTEMTIME& utc) {
  Reset();
  char text[32];
  // Each field is reduced to its printed width, so the text is at most 14 digits, ".123" and Z, 19
  // characters in all, well within `text`.
  int n = std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", utc.wYear % 10000,
                        utc.wMonth % 100, utc.wDay % 100, utc.wHour % 100, utc.wMinute % 100,
                        utc.wSecond % 100);
  int ms = utc.wMilliseconds % 1000;
  if (ms != 0) {
    int digits = 3;
    // Trailing zeros are removed along with the digit count: 120 becomes ".12" and 50 becomes
    // ".05" (5 over 2 digits).
    while (ms % 10 == 0) {
      ms /= 10;
      --digits;
    }
    n += std::snprintf(text + n, sizeof text - n, ".%0*d", digits, ms);
  }
  // No terminating NUL is written, because the length `n` is passed to BuildPrimitive instead.
  text[n++] = 'Z';
  DWORD e = BuildPrimitive(kAsnTagGeneralizedTime, header, reinterpret_cast<const BYTE*>(text),
                           static_cast<DWORD>(n), &content);
  if (e) Reset();
  return e;
}

// ---- CAsnBlob ----

DWORD CAsnBlob::Decode(DWORD flags, DWORD tag) {
  // The header is local and thrown away, and no contents pointer is asked for; only the element's
  // extent, read by ReadHeader, is kept.
  CAsnLength header;
  return ReadHeader(tag, header, nullptr, flags);
}

DWORD CAsnBlob::Encode(const BYTE* octets, DWORD count) {
  Free();
  // A zero count still gets a one-octet buffer, so the object always takes ownership of a non-null
  // buffer.
  BYTE* buffer = static_cast<BYTE*>(std::malloc(count ? count : 1));
  if (!buffer) return kAsnNoMemory;
  if (count) std::memcpy(buffer, octets, count);
  TakeBuffer(buffer, count);
  return kAsnOk;
}
