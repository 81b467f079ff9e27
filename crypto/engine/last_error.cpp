// The error record and the table that turns platform error codes into message numbers.
#include "crypto/engine/last_error.h"

#include <algorithm>
#include <iterator>

#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace vardec {
namespace {

// Numbers whose own meaning is complete: the platform's code is never consulted for them.
constexpr LONG kKeptNumbers[] = {14, 18, 20, 30, 1042, 4004, 4005};

bool KeepsOwnNumber(LONG number) {
  if (number >= 1001 && number <= 1013) return true;  // the chain trust results
  return std::find(std::begin(kKeptNumbers), std::end(kKeptNumbers), number) !=
         std::end(kKeptNumbers);
}

struct PlatformErrorRow {
  DWORD code;
  LONG number;
  LONG number_when_decrypting;  // the number when the operation reported 2000; 0: the same
};

constexpr DWORD Code(LONG c) { return static_cast<DWORD>(c); }

constexpr PlatformErrorRow kPlatformErrors[] = {
    {Code(ERROR_INVALID_HANDLE), 1027, 0},
    {Code(ERROR_INVALID_PARAMETER), 1028, 0},
    {Code(ERROR_MORE_DATA), 2001, 0},
    {Code(E_OUTOFMEMORY), 1026, 0},
    {Code(E_INVALIDARG), 2002, 0},
    {Code(NTE_BAD_UID), 1032, 0},
    {Code(NTE_BAD_HASH), 1030, 0},
    {Code(NTE_BAD_KEY), 1031, 0},
    {Code(NTE_BAD_SIGNATURE), 1014, 0},
    {Code(NTE_BAD_ALGID), 1017, 2004},
    {Code(NTE_BAD_FLAGS), 1029, 0},
    {Code(CRYPT_E_UNKNOWN_ALGO), 1025, 0},
    {Code(CRYPT_E_INVALID_MSG_TYPE), 1021, 0},
    {Code(CRYPT_E_UNEXPECTED_ENCODING), 1024, 0},
    {Code(CRYPT_E_AUTH_ATTR_MISSING), 1018, 0},
    {Code(CRYPT_E_HASH_VALUE), 1020, 0},
    {Code(CRYPT_E_SIGNER_NOT_FOUND), 1023, 0},
    {Code(CRYPT_E_BAD_ENCODE), 1019, 0},
    {Code(CRYPT_E_UNEXPECTED_MSG_TYPE), 1015, 2003},
    {Code(CRYPT_E_NO_DECRYPT_CERT), 2005, 0},
    {Code(CRYPT_E_NO_SIGNER), 1016, 0},
    // A signer index the message does not have: "no signature, or the index does not match".
    {Code(CRYPT_E_INVALID_INDEX), 1016, 0},
    {Code(OSS_MORE_BUF), 1022, 0},
};

}  // namespace

LONG MessageForPlatformError(DWORD code, LONG number) {
  for (const auto& row : kPlatformErrors) {
    if (row.code != code) continue;
    return (number == 2000 && row.number_when_decrypting != 0) ? row.number_when_decrypting
                                                               : row.number;
  }
  return 0;
}

LONG KeyOpenFailureNumber(DWORD why) {
  return why == static_cast<DWORD>(NTE_BAD_PUBLIC_KEY) ? 502 : 501;
}

}  // namespace vardec

LONG CLastError::SetFromLastError(LONG number, LONG info) {
  if (vardec::KeepsOwnNumber(number)) {
    Set(number, info);
    return number;
  }
  const DWORD code = GetLastError();
  if (code == 0) {
    Set(number, number == 0 ? 0 : info);
    return number;
  }
  if (LONG mapped = vardec::MessageForPlatformError(code, number); mapped != 0) {
    Set(mapped, info);
    return mapped;
  }
  Set(28, static_cast<LONG>(code));
  return 28;
}
