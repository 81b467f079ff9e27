// Attribute values of names, the identification string, hex and decimal conversions.
#include "crypto/certs/cert_text.h"

#include <openssl/objects.h>
#include <openssl/x509.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "crypto/certs/decimal_digits.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/text/code_page.h"

namespace {

using platform::crypt::CertContext;

// RdnValue: the value of `oid` in the first relative name that holds it (the last one in that
// relative name wins); null when none.
const ASN1_STRING* RdnValue(const X509_NAME* name, const char* oid) {
  const platform::crypt::Asn1ObjectPtr want(OBJ_txt2obj(oid, 1));
  if (!want) return nullptr;
  const ASN1_STRING* found = nullptr;
  // found_set is the set index of the relative name where the attribute first matched, -1 until
  // then; entries of one relative name share that index, so a different index after a match means
  // that relative name is over.
  int found_set = -1;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    const int set = X509_NAME_ENTRY_set(e);
    if (found_set >= 0 && set != found_set) break;  // past the first relative name that has it
    // Each later match in the same relative name overwrites found, so the last one wins: CN=First
    // + CN=Second gives Second.
    if (OBJ_cmp(X509_NAME_ENTRY_get_object(e), want.get()) == 0) {
      found = X509_NAME_ENTRY_get_data(e);
      found_set = set;
    }
  }
  return found;
}

// These are the three types WideValue decodes as Unicode; GetNameRdnValueA sends only these
// through UTF-16 and copies every other type byte for byte.
bool IsWideType(int type) {
  return type == V_ASN1_BMPSTRING || type == V_ASN1_UNIVERSALSTRING || type == V_ASN1_UTF8STRING;
}

// WideValue: Unicode, BMP and UTF-8 values decoded; other string types read in the ANSI code
// page, byte for byte.
std::u16string WideValue(const ASN1_STRING* v) {
  const int type = ASN1_STRING_type(v);
  const auto* p = reinterpret_cast<const char*>(ASN1_STRING_get0_data(v));
  const std::string_view bytes(p, static_cast<std::size_t>(ASN1_STRING_length(v)));
  if (type == V_ASN1_UTF8STRING) return platform::text::Utf8ToUtf16(bytes);
  if (type == V_ASN1_BMPSTRING) {
    std::u16string out;
    // BMPString holds big-endian UTF-16 units of two octets each, so 0x00 0xE1 becomes U+00E1; the
    // i + 1 bound drops a trailing odd octet.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      out.push_back(static_cast<char16_t>(static_cast<BYTE>(bytes[i]) << 8 |
                                          static_cast<BYTE>(bytes[i + 1])));
    }
    return out;
  }
  if (type == V_ASN1_UNIVERSALSTRING) {
    unsigned char* utf8 = nullptr;
    // ASN1_STRING_to_UTF8 allocates the UTF-8 buffer, which owned frees on every return path; a
    // negative n means the conversion failed and the result is empty.
    const int n = ASN1_STRING_to_UTF8(&utf8, v);
    const platform::crypt::OsslBuffer<unsigned char> owned(utf8);
    if (n < 0) return {};
    return platform::text::Utf8ToUtf16(std::string_view(reinterpret_cast<char*>(utf8), n));
  }
  // Every other string type is read as ANSI code page bytes.
  return platform::text::ToUtf16(bytes, CP_ACP);
}

const X509_NAME* NameOf(const CertContext* cert, int selector) {
  // Selector 1 picks the issuer; any other value, not only 0, picks the subject.
  return selector == 1 ? X509_get_issuer_name(cert->x509()) : X509_get_subject_name(cert->x509());
}

}  // namespace

DWORD GetRdnValueW(const BYTE* name, DWORD name_length, const char* oid, WCHAR* buffer,
                   DWORD length) {
  if (name == nullptr || oid == nullptr) return 0;
  const unsigned char* p = name;
  // d2i_X509_NAME advances p past the parsed octets; decoded owns the name and frees it on return.
  platform::crypt::X509NamePtr decoded(d2i_X509_NAME(nullptr, &p, static_cast<long>(name_length)));
  if (!decoded) return 0;
  const ASN1_STRING* v = RdnValue(decoded.get(), oid);
  if (v == nullptr) return 0;
  const std::u16string text = WideValue(v);
  // n counts UTF-16 code units, so a character outside the BMP counts as 2.
  const DWORD n = static_cast<DWORD>(text.size());
  // With no buffer only the count is returned, which is the size query.
  if (buffer != nullptr) {
    // The buffer must hold n units; a terminator is added only when length leaves one more unit,
    // so length == n gives an unterminated value.
    if (length < n) return 0;
    std::copy(text.begin(), text.end(), buffer);
    if (length > n) buffer[n] = 0;
  }
  return n;
}

DWORD GetCertRdnValueW(const CertContext* cert, int selector, const char* oid, WCHAR* buffer,
                       DWORD length) {
  if (cert == nullptr) return 0;
  // The chosen name is encoded to DER and decoded again by GetRdnValueW, so both wide getters
  // share one path; an empty encoding gives 0.
  const std::vector<unsigned char> der =
      platform::crypt::ToDer(i2d_X509_NAME, NameOf(cert, selector));
  if (der.empty()) return 0;
  return GetRdnValueW(der.data(), static_cast<DWORD>(der.size()), oid, buffer, length);
}

DWORD GetRdnValueA(const CertContext* cert, int selector, const char* oid, char* buffer,
                   DWORD size) {
  if (cert == nullptr) return 0;
  return GetNameRdnValueA(NameOf(cert, selector), oid, buffer, size);
}

DWORD GetNameRdnValueA(const X509_NAME* name, const char* oid, char* buffer, DWORD size) {
  if (name == nullptr || oid == nullptr) return 0;
  const ASN1_STRING* v = RdnValue(name, oid);
  if (v == nullptr) return 0;
  // Wide types go through Unicode to the ANSI code page; the others are copied byte for byte.
  std::string text;
  if (IsWideType(ASN1_STRING_type(v))) {
    text = platform::text::FromUtf16(WideValue(v), CP_ACP);
  } else {
    text.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)),
                static_cast<std::size_t>(ASN1_STRING_length(v)));
  }
  // needed counts the terminating zero: a 9-byte value needs 10. It is returned both for the size
  // query and after a write.
  const DWORD needed = static_cast<DWORD>(text.size()) + 1;
  if (buffer != nullptr) {
    if (size < needed) return 0;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = '\0';
  }
  return needed;
}

std::vector<BYTE> CertSerialLittleEndian(const CertContext* cert) {
  if (cert == nullptr) return {};
  const std::vector<unsigned char> der =
      platform::crypt::ToDer(i2d_ASN1_INTEGER, X509_get0_serialNumber(cert->x509()));
  const int n = static_cast<int>(der.size());
  std::vector<BYTE> out;
  // Two octets or fewer hold no content octets, and the result is then empty.
  if (n > 2) {
    // Skip the tag and the length octets.
    const unsigned char* p = der.data();
    long length = 0;
    int tag = 0;
    int cls = 0;
    // ASN1_get_object moves p past the tag and length octets and sets length to the content
    // length; the 0x80 bit of its result marks a parse error.
    const int info = ASN1_get_object(&p, &length, &tag, &cls, n);
    // Content is taken only when it ends exactly at the end of the encoding, otherwise out stays
    // empty; for 02 03 00 8A 01 it is 00 8A 01.
    if ((info & 0x80) == 0 && p + length == der.data() + n) out.assign(p, p + length);
  }
  // Least significant first: 00 8A 01 becomes 01 8A 00.
  std::reverse(out.begin(), out.end());
  return out;
}

DWORD GetOsMajorVersion() {
  utsname u{};
  if (uname(&u) != 0) return 0;
  // strtoul reads the leading decimal digits of the release text and stops at the first dot, so
  // "6.1.0" gives 6.
  return static_cast<DWORD>(std::strtoul(u.release, nullptr, 10));
}

bool GetCertIdString(const CertContext* cert, char* buffer, DWORD* size) {
  if (cert == nullptr || size == nullptr) return false;
  // Size queries: each is the common name's length plus one, or 0 when there is none.
  const DWORD subject = GetRdnValueA(cert, 0, kOidCommonName, nullptr, 0);
  const DWORD issuer = GetRdnValueA(cert, 1, kOidCommonName, nullptr, 0);
  const std::vector<BYTE> serial = CertSerialLittleEndian(cert);
  const DWORD serial_len = static_cast<DWORD>(serial.size());
  DWORD hex = 0;
  // Flags 0x14 are kHexGroupSize with group 0 plus kHexReverse: one group of all bytes read from
  // the last, so the stored 01 8A 00 prints as 008A01. With no buffer this only sets hex to the
  // size with its zero.
  BytesToHex(serial.data(), serial_len, nullptr, &hex, 0x14);
  // Lengths without their terminators: subject, the date part, hex, issuer and the brackets.
  const DWORD needed = (subject ? subject - 1 : 0) + (issuer ? issuer - 1 : 0) + (hex - 1) + 18;
  // needed is the subject, issuer and hex lengths plus 18: 14 for " [yyyy-mm-dd][", 2 for "](", 1
  // for ")" and 1 for the terminating zero. A null buffer or *size of 0 is a size query and
  // succeeds.
  if (buffer == nullptr || *size == 0) {
    *size = needed;
    return true;
  }
  if (*size < needed) {
    *size = needed;
    return false;
  }
  std::tm tm{};
  // The date is read only after the size checks, so a size query succeeds even when NotAfter
  // cannot be converted.
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert->x509()), &tm) != 1) return false;
  const int year = tm.tm_year + 1900;
  // Only four-digit years keep the date part at the 14 characters counted in needed.
  if (year < 1000 || year > 9999) return false;
  char* p = buffer;
  // GetRdnValueA returns the size with its zero; stepping back one lets the next text overwrite
  // that zero.
  if (subject != 0) p += GetRdnValueA(cert, 0, kOidCommonName, p, subject) - 1;
  // The limit of 19 leaves room for the 14 characters and snprintf's zero.
  p += std::snprintf(p, 19, " [%4d-%02d-%02d][", year, tm.tm_mon + 1, tm.tm_mday);
  DWORD hex_size = hex;
  // hex_size is the size queried before, so the digits and their zero go right after the opening
  // bracket.
  if (BytesToHex(serial.data(), serial_len, p, &hex_size, 0x14) == nullptr) {
    return false;
  }
  p += hex_size - 1;
  *p++ = ']';
  *p++ = '(';
  // Each step back over a zero lets the closing characters overwrite it; the final zero is written
  // last.
  if (issuer != 0) p += GetRdnValueA(cert, 1, kOidCommonName, p, issuer) - 1;
  *p++ = ')';
  *p = '\0';
  *size = needed;
  return true;
}

char* BytesToHex(const BYTE* bytes, DWORD count, char* buffer, DWORD* size, DWORD flags) {
  if (size == nullptr) return nullptr;
  DWORD group = 2;
  // The group size comes from bits 16..23 only with kHexGroupSize; otherwise it stays 2 bytes.
  if (flags & kHexGroupSize) group = (flags >> 16) & 0xFF;
  if (group == 0) group = count;  // one group of all bytes
  // Rounded up: 5 bytes in groups of 2 make 3 groups.
  const DWORD groups = count == 0 ? 0 : (count + group - 1) / group;
  // One separator or zero per group, two digits per byte and two per group for "0x": 5 bytes in
  // groups of 2 without prefix need 3 + 10 = 13, "0123 4567 89" plus its zero. No bytes need only
  // the zero.
  const DWORD needed =
      count == 0 ? 1 : groups + 2 * count + ((flags & kHexPrefix) ? 2 * groups : 0);
  // A null buffer is the size query; a too small *size also gives null with the size needed.
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    return nullptr;
  }
  const char* digits = (flags & kHexLowerCase) ? "0123456789abcdef" : "0123456789ABCDEF";
  // kHexSeparator takes the separator from bits 24..31; otherwise it is a blank.
  const char separator = (flags & kHexSeparator) ? static_cast<char>(flags >> 24) : ' ';
  char* p = buffer;
  for (DWORD i = 0; i < count; ++i) {
    // A separator goes before every group but the first, the prefix before every group.
    if (i % group == 0) {
      if (i != 0) *p++ = separator;
      if (flags & kHexPrefix) {
        *p++ = '0';
        *p++ = 'x';
      }
    }
    // kHexReverse reads the bytes from the last to the first.
    const BYTE b = bytes[(flags & kHexReverse) ? count - 1 - i : i];
    *p++ = digits[b >> 4];
    *p++ = digits[b & 15];
  }
  *p = '\0';
  *size = needed;
  return buffer;
}

namespace {

// The value 0..15 of a hex digit, -1 for any other character; it decides both what the cleaning
// drops and what the conversion accepts.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool HexToBytes(std::string* text, BYTE* bytes, DWORD* count, bool reverse) {
  if (text == nullptr || count == nullptr) return false;
  if (bytes == nullptr) {
    // The size query cleans the caller's text itself, so the converting call sees only digits:
    // "01:a2 FF" becomes "01a2FF" and *count 3.
    std::erase_if(*text, [](char c) { return HexValue(c) < 0; });
    *count = static_cast<DWORD>((text->size() + 1) / 2);
    return true;
  }
  // The digits must make exactly *count bytes: "01a2FF" with *count 2 is refused.
  if ((text->size() + 1) / 2 != *count) return false;
  std::size_t pos = 0;
  // pos walks the text across all bytes: five digits "1A2B3" give 01, A2, B3.
  for (DWORD i = 0; i < *count; ++i) {
    int value = 0;
    // An odd number of digits: the first digit is a byte of its own.
    const int digits = (i == 0 && text->size() % 2 == 1) ? 1 : 2;
    for (int k = 0; k < digits; ++k) {
      // A non-digit still in an uncleaned text makes the conversion fail.
      const int v = HexValue((*text)[pos++]);
      if (v < 0) return false;
      value = value * 16 + v;
    }
    // With reverse the first, most significant byte goes to the last slot.
    bytes[reverse ? *count - 1 - i : i] = static_cast<BYTE>(value);
  }
  return true;
}

LONG BytesToDecimal(const BYTE* bytes, DWORD count, std::string* out) {
  try {
    *out = vardec::certs::DecimalDigits({bytes, count});
    return 0;
  } catch (const std::bad_alloc&) {
    return kMsgOutOfMemory;
  }
}
