// Certificate texts of the module: attribute values of names (wide and ANSI), the identification
// string, and the hex and decimal forms of byte strings.
#pragma once

#include <openssl/types.h>

#include <string>
#include <vector>

#include "platform/crypt/cert_context.h"
#include "platform/win_types.h"

// Flags of BytesToHex.
inline constexpr DWORD kHexLowerCase = 1;  // a-f instead of A-F
inline constexpr DWORD kHexSeparator = 2;  // separator from bits 24..31 instead of a blank
inline constexpr DWORD kHexGroupSize = 4;  // group size from bits 16..23 (0: one group)
inline constexpr DWORD kHexPrefix = 8;     // "0x" before every group
inline constexpr DWORD kHexReverse = 16;   // bytes from the last to the first

// The OIDs of the common name and e-mail attributes.
inline constexpr const char* kOidCommonName = "2.5.4.3";
inline constexpr const char* kOidEmail = "1.2.840.113549.1.9.1";

// GetRdnValueW: the value of attribute `oid` in the encoded name `name` as wide characters:
// from the first relative name that holds one (the last such attribute in it wins). Returns the
// number of characters (no terminator); with `buffer` writes them (and a terminator when
// `length` leaves room). 0 when the name cannot be decoded or has no such attribute, or when
// `buffer` is given and `length` is too small.
DWORD GetRdnValueW(const BYTE* name, DWORD name_length, const char* oid, WCHAR* buffer,
                   DWORD length);

// GetCertRdnValueW: GetRdnValueW on the issuer name (selector 1) or the subject name (other).
DWORD GetCertRdnValueW(const platform::crypt::CertContext* cert, int selector, const char* oid,
                       WCHAR* buffer, DWORD length);

// GetRdnValueA: the same value in the ANSI code page. Returns the number of bytes including the
// terminating zero; with `buffer` of `size` bytes writes them. 0 when there is no such value or
// the buffer is too small.
DWORD GetRdnValueA(const platform::crypt::CertContext* cert, int selector, const char* oid,
                   char* buffer, DWORD size);
// GetNameRdnValueA: GetRdnValueA on the name `name` itself (an issuer named by a signer, say).
DWORD GetNameRdnValueA(const X509_NAME* name, const char* oid, char* buffer, DWORD size);

// CertSerialLittleEndian: the content octets of the certificate's serial number INTEGER (a
// leading 00 kept), least significant first, as the platform holds serial numbers.
std::vector<BYTE> CertSerialLittleEndian(const platform::crypt::CertContext* cert);

// GetOsMajorVersion: the operating system's major version number, 0 when it cannot be read.
DWORD GetOsMajorVersion();

// GetCertIdString: "<subject CN> [yyyy-mm-dd][<serial hex>](<issuer CN>)" with NotAfter's UTC
// date. No buffer or *size 0: *size gets the size needed (zero counted), true. Buffer too small:
// *size gets the size needed, false. Otherwise the text is written, *size is its size, true.
// False without certificate or size, or when the date is outside the years 1000..9999.
bool GetCertIdString(const platform::crypt::CertContext* cert, char* buffer, DWORD* size);

// BytesToHex: `count` bytes as hex text by `flags` (kHex...). The size needed, zero counted, is
// groups + 2 x count (+ 2 x groups with kHexPrefix); 0 bytes give the empty text (size 1). With
// no buffer or *size too small: *size gets that size and the result is null; otherwise the text
// is written, *size is its size and the result is `buffer`.
char* BytesToHex(const BYTE* bytes, DWORD count, char* buffer, DWORD* size, DWORD flags);

// HexToBytes: without `bytes`, removes every character of *text that is not a hex digit, sets
// *count to half the remaining digits rounded up and returns true. With `bytes` (room for
// *count), converts the digits (an odd count makes the first digit a byte of its own), written
// from the first position or, with `reverse`, from the last backwards; false when the text does
// not hold exactly *count bytes or holds a character that is not a hex digit.
bool HexToBytes(std::string* text, BYTE* bytes, DWORD* count, bool reverse);

// BytesToDecimal: the bytes (most significant first) as one unsigned decimal number, "0" for
// none or all zero. 0; 2 for memory.
LONG BytesToDecimal(const BYTE* bytes, DWORD count, std::string* out);
