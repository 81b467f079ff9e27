// The request document the portal sends to the gateway: its segments in their exact bytes, the
// `Data` text with the login statement and the files (or mailbox requests), the SMS elements,
// and the escapes every value written into it goes through.
#pragma once

#include <climits>
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// XmlEscapeAttribute: `text` with "&", "\"", "'", "<" and ">" written as their entities
// (&amp; &quot; &apos; &lt; &gt;); every other byte copied.
std::string XmlEscapeAttribute(std::string_view text);

// XmlEscapeText: the content of a TEXT file with "&", ">", "<" and "\"" written as entities;
// every other byte (the apostrophe included) copied. XmlEscapeTextAppend appends to `out`.
std::string XmlEscapeText(std::string_view bytes);
void XmlEscapeTextAppend(std::string_view bytes, std::string& out);

// kMaxRequestSize: the longest request document the library carries, in bytes: the document
// goes back to the caller, and its `Data` text to the crypto module, as a BSTR of one character
// per byte.
inline constexpr std::size_t kMaxRequestSize = INT_MAX / 2;

// FindControlByte: the position of the first byte 0x00-0x1F of `text`, or npos. XML 1.0 carries
// none of them in an attribute as they stand: TAB, LF and CR would read back as blanks, the
// others not at all.
std::size_t FindControlByte(std::string_view text);

// BuildSoftwareAttributes: the root's attributes "Sw=... KomponentaVerze=..." from the caller's
// software description, each value in the ANSI code page and attribute-escaped. Throws
// std::invalid_argument (UTF-8 message naming the field) when a value holds a control character,
// so no document is made that an XML parser would refuse or read otherwise.
std::string BuildSoftwareAttributes(std::u16string_view nazev, std::u16string_view verze,
                                    std::u16string_view vyrobce, std::u16string_view helpline);

// IsBinaryContent: whether `bytes` hold a byte 0x00-0x08, 0x0B, 0x0C or 0x0E-0x1F.
bool IsBinaryContent(std::string_view bytes);

// FileNameOfPath: the part of `path` after its last "\", "/" or ":".
std::string_view FileNameOfPath(std::string_view path);

// AppendBase64Lines76: the Base64 of `bytes` in lines of 76 characters joined by LF (no LF after
// the last line), appended to `out`.
void AppendBase64Lines76(std::string_view bytes, std::string& out);

// RequestFacts: what the document is built from, as the call preparation left it.
struct RequestFacts {
  std::u16string_view service;        // the service the request carries (`FSluzba`)
  int insurer_index = 0;              // index into the insurer tables
  int service_index = 0;              // the caller's service, before a mailbox operation
  bool sms = false;                   // SMS authentication instead of a signature
  std::u16string_view mailbox_operation;  // a known mailbox operation, empty for a filing
  const std::vector<std::string>* items = nullptr;  // file paths or mailbox identifiers (ANSI)
  std::string_view time_stamp;        // the login statement's stamp (LocalTimeStamp)
};

// AppendRequestHead: segments 1 to 5 (declaration in `encoding`, document type, the comment
// naming whether the compression library is loaded, the root start with `softwareAttributes`).
void AppendRequestHead(std::u16string_view encoding, bool zipLoaded,
                       std::string_view softwareAttributes, std::string& out);

// AppendDataText: segment 6, the `Data` element up to "</Data>", in the service's encoding
// (file contents as they are). Throws std::runtime_error (UTF-8 message) when a file cannot be
// read, and std::length_error ("request too long") when the document would be longer than
// kMaxRequestSize, found from the files' sizes before any of them is read.
void AppendDataText(const RequestFacts& facts, std::string& out);

// SmsRequestElement / SmsAuthElement: the authentication element of an SMS exchange: the login
// and password in Base64 (a request for a code), or the login in Base64 and the code (its
// quotes turned into blanks, then attribute-escaped). Texts are taken in the ANSI code page.
// SmsAuthElement throws std::invalid_argument (UTF-8 message) when the code holds a control
// character; the login and password travel in Base64, which carries any byte.
std::string SmsRequestElement(std::u16string_view login, std::u16string_view password);
std::string SmsAuthElement(std::u16string_view login, std::u16string_view smsCode);

// AppendRequestTail: segments 7 to 10: LF, `authenticationElement`, LF, "</Komunikace>".
void AppendRequestTail(std::string_view authenticationElement, std::string& out);

// The comment's packing marker in a plain and in a packed request (the same length).
inline constexpr std::string_view kNotPackedMarker = ", komprimovano: ne ";
inline constexpr std::string_view kPackedMarker = ", komprimovano: ano";

}  // namespace tarvelo
