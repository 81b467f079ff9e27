// The X.500 key names of attribute types in name strings: one table, used both ways.
#pragma once

#include <string_view>

namespace platform::crypt {

struct NameKey {
  std::string_view key;
  std::string_view oid;
  bool printed;  // false: accepted when parsing only
};

// kNameKeys: printed rows first; the first printed row of an OID is how it is written.
inline constexpr NameKey kNameKeys[] = {
    {"CN", "2.5.4.3", true},
    {"L", "2.5.4.7", true},
    {"O", "2.5.4.10", true},
    {"OU", "2.5.4.11", true},
    {"E", "1.2.840.113549.1.9.1", true},
    {"C", "2.5.4.6", true},
    {"S", "2.5.4.8", true},
    {"STREET", "2.5.4.9", true},
    {"T", "2.5.4.12", true},
    {"G", "2.5.4.42", true},
    {"I", "2.5.4.43", true},
    {"SN", "2.5.4.4", true},
    {"DC", "0.9.2342.19200300.100.1.25", true},
    {"SERIALNUMBER", "2.5.4.5", true},
    {"Description", "2.5.4.13", true},
    {"PostalCode", "2.5.4.17", true},
    {"POBox", "2.5.4.18", true},
    {"Phone", "2.5.4.20", true},
    {"X21Address", "2.5.4.24", true},
    {"dnQualifier", "2.5.4.46", true},
    {"Email", "1.2.840.113549.1.9.1", false},
    {"ST", "2.5.4.8", false},
};

}  // namespace platform::crypt
