// The configuration's name tables.
#include "crypto/engine/algorithm_tables.h"

#include <algorithm>

namespace vardec {
namespace {

// Lookups scan these rows in order and return the first match, so numbers and OIDs must stay
// unique. The alg_id column carries the CALG_* values of ccrypt_hash.h, which RowForAlgId there
// maps back to a row. SHA-224's 0 means it has no platform identifier, so CCryptHash refuses it
// with 42.
constexpr HashAlgorithm kHashAlgorithms[] = {
    {1, "vdHashAlgMd2", "MD2", "1.2.840.113549.2.2", 0x8001, 16},
    {2, "vdHashAlgMd4", "MD4", "1.2.840.113549.2.4", 0x8002, 16},
    {3, "vdHashAlgMd5", "MD5", "1.2.840.113549.2.5", 0x8003, 16},
    {4, "vdHashAlgSha1", "SHA-1", "1.3.14.3.2.26", 0x8004, 20},
    {5, "vdHashAlgSha224", "SHA-224", "2.16.840.1.101.3.4.2.4", 0, 28},
    {6, "vdHashAlgSha256", "SHA-256", "2.16.840.1.101.3.4.2.1", 0x800C, 32},
    {7, "vdHashAlgSha384", "SHA-384", "2.16.840.1.101.3.4.2.2", 0x800D, 48},
    {8, "vdHashAlgSha512", "SHA-512", "2.16.840.1.101.3.4.2.3", 0x800E, 64},
};

// Numbered from 1 with no gaps; the header's default number 4 is the RC4 row.
constexpr NamedValue kContentEncryptionAlgorithms[] = {
    {1, "vdConEncAlgDes", "DES"},
    {2, "vdConEncAlg3Des", "3DES"},
    {3, "vdConEncAlgRc2", "RC2"},
    {4, "vdConEncAlgRc4", "RC4"},
    {5, "vdConEncAlgAes128Cbc", "AES-128-CBC"},
    {6, "vdConEncAlgAes192Cbc", "AES-192-CBC"},
    {7, "vdConEncAlgAes256Cbc", "AES-256-CBC"},
    {8, "vdConEncAlgAes128Wrap", "AES-128-WRAP"},
    {9, "vdConEncAlgAes192Wrap", "AES-192-WRAP"},
    {10, "vdConEncAlgAes256Wrap", "AES-256-WRAP"},
};

// Code pages and languages start at 0 and carry an empty enumerator.
constexpr NamedValue kCodePages[] = {
    {0, "", "csUnicode"},  {1, "", "ANSI"},       {2, "", "csMacintosh"}, {3, "", "OEM"},
    {4, "", "UTF-7"},      {5, "", "UTF-8"},      {6, "", "windows-1250"},
    {7, "", "ISO-8859-2"}, {8, "", "cp852"},      {9, "", "Base64"},
};

constexpr NamedValue kLanguages[] = {{0, "", "CZ"}, {1, "", "SK"}, {2, "", "EN"}};

}  // namespace

// The spans view these static arrays, so a row pointer from any of them, or from the Find
// functions, stays valid for the life of the program.
std::span<const HashAlgorithm> HashAlgorithms() { return kHashAlgorithms; }
std::span<const NamedValue> ContentEncryptionAlgorithms() { return kContentEncryptionAlgorithms; }
std::span<const NamedValue> CodePages() { return kCodePages; }
std::span<const NamedValue> Languages() { return kLanguages; }

const HashAlgorithm* FindHashByNumber(int number) {
  for (const auto& h : kHashAlgorithms) {
    if (h.number == number) return &h;
  }
  return nullptr;
}

const HashAlgorithm* FindHashByOid(std::string_view oid) {
  for (const auto& h : kHashAlgorithms) {
    if (h.oid == oid) return &h;
  }
  return nullptr;
}

// Takes any table from the accessors above; a number outside it, such as 3 in Languages(), gives
// null.
const NamedValue* FindNamed(std::span<const NamedValue> table, int number) {
  for (const auto& v : table) {
    if (v.number == number) return &v;
  }
  return nullptr;
}

}  // namespace vardec
