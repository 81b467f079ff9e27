// Distinguished names as text, by the platform's rules: the three string forms (simple, OID,
// X.500 keys) with ", " between relative names, " + " inside one and values in double quotes
// when they need them; and the way back from such a text to an encoded name.
#pragma once

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace platform::crypt {

// Forms of a name string (the values of the platform's string-type argument).
inline constexpr DWORD CERT_SIMPLE_NAME_STR = 1;  // values only
inline constexpr DWORD CERT_OID_NAME_STR = 2;     // "2.5.4.3=value"
inline constexpr DWORD CERT_X500_NAME_STR = 3;    // "CN=value", unknown types as "OID.1.2.3=value"

// AttributeValueToUtf16: an attribute value as text. BMP, Universal and UTF-8 strings are
// decoded; Teletex values are read as UTF-8 when they are valid UTF-8, else byte for byte; the
// other string types byte for byte; a value of another type is "#" and the hex of its bytes.
std::u16string AttributeValueToUtf16(const ASN1_STRING* value);

// NameToString: `name` in `form`, relative names in encoded order. Nullopt for a null name or
// an unknown form (last error E_INVALIDARG).
std::optional<std::u16string> NameToString(const X509_NAME* name, DWORD form);

// StringToName: parses a name string of the OID form, which also takes the X.500 keys and
// "OID." prefixes, into an encoded name (DER). Relative names are separated by "," or ";",
// attributes of one relative name by "+"; a value may be quoted ("" inside for a quote). Values
// are PrintableString when they can be, IA5String for e-mail and domain components, else
// UTF8String. Nullopt with CRYPT_E_INVALID_X500_STRING for a text that is no such name.
std::optional<std::vector<BYTE>> StringToName(std::u16string_view text);

// CertEmailName: the certificate's e-mail name: the first e-mail address of its subject
// alternative name, else the e-mail attribute (1.2.840.113549.1.9.1) of its subject; nullopt
// when it has neither.
std::optional<std::u16string> CertEmailName(X509* cert);

}  // namespace platform::crypt
