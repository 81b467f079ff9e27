// The PKCS#11 return values the providers' callers tell apart, as platform error codes.
#include "platform/pkcs11/token_error.h"

#include "platform/pkcs11/cryptoki.h"
#include "platform/win_error.h"

namespace platform::pkcs11 {

// The result is found by a table lookup. Several PKCS#11 values share one code, for example three
// PIN errors all give SCARD_W_WRONG_CHV.
DWORD TokenError(unsigned long rv) {
  struct Row {
    unsigned long rv;
    HRESULT code;
  };
  static constexpr Row kRows[] = {
      {CKR_PIN_INCORRECT, SCARD_W_WRONG_CHV},
      {CKR_PIN_INVALID, SCARD_W_WRONG_CHV},
      {CKR_PIN_LEN_RANGE, SCARD_W_WRONG_CHV},
      {CKR_PIN_LOCKED, SCARD_W_CHV_BLOCKED},
      {CKR_PIN_EXPIRED, SCARD_W_CHV_BLOCKED},
      {CKR_TOKEN_NOT_PRESENT, SCARD_E_NO_SMARTCARD},
      {CKR_TOKEN_NOT_RECOGNIZED, SCARD_E_NO_SMARTCARD},
      {CKR_DEVICE_REMOVED, SCARD_E_NO_SMARTCARD},
      {CKR_SLOT_ID_INVALID, SCARD_E_NO_READERS_AVAILABLE},
      {CKR_FUNCTION_CANCELED, SCARD_W_CANCELLED_BY_USER},
      {CKR_KEY_HANDLE_INVALID, NTE_NO_KEY},
      {CKR_OBJECT_HANDLE_INVALID, NTE_NO_KEY},
      {CKR_MECHANISM_INVALID, NTE_BAD_ALGID},
      {CKR_KEY_TYPE_INCONSISTENT, NTE_BAD_ALGID},
      {CKR_ENCRYPTED_DATA_INVALID, NTE_BAD_DATA},
      {CKR_ENCRYPTED_DATA_LEN_RANGE, NTE_BAD_DATA},
      {CKR_DATA_LEN_RANGE, NTE_BAD_DATA},
      {CKR_USER_NOT_LOGGED_IN, NTE_PERM},
      {CKR_TOKEN_WRITE_PROTECTED, NTE_PERM},
      {CKR_HOST_MEMORY, E_OUTOFMEMORY},
  };
  // CKR_OK is handled before the table, so success yields 0 and not NTE_FAIL.
  if (rv == CKR_OK) return 0;
  // The rows are scanned linearly and the first match wins. Any value not listed falls through to
  // NTE_FAIL.
  for (const Row& row : kRows)
    if (row.rv == rv) return static_cast<DWORD>(row.code);
  return static_cast<DWORD>(NTE_FAIL);
}

}  // namespace platform::pkcs11
