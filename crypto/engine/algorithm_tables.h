// The configuration's name tables: hash algorithms (number, name, OID, platform algorithm id,
// digest length), content-encryption algorithms, code pages and languages. Constant data.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/win_types.h"

namespace vardec {

// A hash algorithm of VdHashAlgorithms.
struct HashAlgorithm {
  SHORT number;
  std::string_view enumerator;
  std::string_view name;
  std::string_view oid;
  DWORD alg_id;  // platform algorithm identifier; 0 when the platform has none
  int digest_bytes;
};

// A named configuration value (content encryption algorithms, code pages, languages).
struct NamedValue {
  SHORT number;
  std::string_view enumerator;  // empty when the type library has no enumeration for it
  std::string_view name;
};

inline constexpr SHORT kDefaultHashNumber = 4;                 // SHA-1
inline constexpr SHORT kDefaultContentEncryptionNumber = 4;    // RC4
inline constexpr SHORT kDefaultCodePageNumber = 1;             // ANSI
inline constexpr SHORT kDefaultLanguageNumber = 0;             // Czech

std::span<const HashAlgorithm> HashAlgorithms();
std::span<const NamedValue> ContentEncryptionAlgorithms();
std::span<const NamedValue> CodePages();
std::span<const NamedValue> Languages();

// FindHashByNumber / FindHashByOid: the row, or null. OIDs are compared as exact text.
const HashAlgorithm* FindHashByNumber(int number);
const HashAlgorithm* FindHashByOid(std::string_view oid);

// FindNamed: the row of `table` with `number`, or null.
const NamedValue* FindNamed(std::span<const NamedValue> table, int number);

}  // namespace vardec
