// CLastError::SetFromLastError: which numbers keep themselves, how platform codes become message
// numbers, and what becomes of the info.
#include "crypto/engine/last_error.h"

#include <gtest/gtest.h>

#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace {

// One row: the thread's last error to set, the number and info passed in, and the number and info
// the return value and the record must show.
struct Case {
  const char* what;
  // Set with SetLastError just before the call, since SetFromLastError reads the calling thread's
  // last error.
  DWORD platform_code;  // the thread's last error before the call
  LONG number, info;    // given
  LONG want_number, want_info;
};

// The same cast as the code's Code, so negative HRESULT constants fit a DWORD field; some rows
// write the code as raw hex instead.
constexpr DWORD C(LONG code) { return static_cast<DWORD>(code); }

TEST(SetFromLastError, MapsPlatformCodes) {
  // The rows walk the platform table, including both columns of the two rows that differ while
  // decrypting (2000 passed as the decryption number), then the kept numbers, the no-error path
  // and the unmapped fallback.
  const Case kCases[] = {
      {"kept number ignores the platform code", C(NTE_BAD_SIGNATURE), 4004, 3, 4004, 3},
      {"kept: file open", C(ERROR_ACCESS_DENIED), 14, 0, 14, 0},
      {"kept: chain results 1001..1013", C(CRYPT_E_HASH_VALUE), 1013, 1511, 1013, 1511},
      {"not kept: 1014 just above the chain range", C(CRYPT_E_HASH_VALUE), 1014, 0, 1020, 0},
      {"kept: signature time stamp missing", 5, 1042, 0, 1042, 0},
      {"no platform error keeps number and info", 0, 13, 1511, 13, 1511},
      {"success with no platform error drops the info", 0, 0, 7, 0, 0},
      {"success after a platform error is that error", C(ERROR_INVALID_PARAMETER), 0, 0, 1028, 0},
      {"invalid handle", C(ERROR_INVALID_HANDLE), 13, 0, 1027, 0},
      {"more data", C(ERROR_MORE_DATA), 2000, 0, 2001, 0},
      {"out of memory keeps the info", C(E_OUTOFMEMORY), 13, 1512, 1026, 1512},
      {"invalid argument", C(E_INVALIDARG), 2000, 0, 2002, 0},
      {"bad uid", C(NTE_BAD_UID), 1000, 0, 1032, 0},
      {"bad hash", C(NTE_BAD_HASH), 1000, 0, 1030, 0},
      {"bad key", C(NTE_BAD_KEY), 1000, 0, 1031, 0},
      {"bad signature", C(NTE_BAD_SIGNATURE), 1000, 0, 1014, 0},
      {"bad algorithm while decrypting", C(NTE_BAD_ALGID), 2000, 0, 2004, 0},
      {"bad algorithm otherwise", C(NTE_BAD_ALGID), 1000, 0, 1017, 0},
      {"bad flags", C(NTE_BAD_FLAGS), 1000, 0, 1029, 0},
      {"unknown algorithm", C(CRYPT_E_UNKNOWN_ALGO), 1000, 0, 1025, 0},
      {"invalid message type", C(CRYPT_E_INVALID_MSG_TYPE), 1000, 0, 1021, 0},
      {"unexpected encoding", C(CRYPT_E_UNEXPECTED_ENCODING), 1000, 0, 1024, 0},
      {"attribute missing", C(CRYPT_E_AUTH_ATTR_MISSING), 1000, 0, 1018, 0},
      {"hash value", C(CRYPT_E_HASH_VALUE), 1000, 0, 1020, 0},
      {"signer not found", 0x8009100E, 1000, 0, 1023, 0},
      {"bad encode", C(CRYPT_E_BAD_ENCODE), 1000, 0, 1019, 0},
      {"unexpected message type while decrypting", 0x8009200A, 2000, 0, 2003, 0},
      {"unexpected message type otherwise", 0x8009200A, 1000, 0, 1015, 0},
      {"no decryption certificate", C(CRYPT_E_NO_DECRYPT_CERT), 2000, 0, 2005, 0},
      {"no signer at the index", 0x8009200E, 1000, 0, 1016, 0},
      {"signer index out of range", C(CRYPT_E_INVALID_INDEX), 23, 0, 1016, 0},
      {"OSS buffer", C(OSS_MORE_BUF), 1000, 0, 1022, 0},
      {"unlisted code is an operating system error", 0x80070005, 13, 1511, 28,
       static_cast<LONG>(0x80070005)},
      {"unlisted Win32 code", C(ERROR_FILE_NOT_FOUND), 13, 0, 28, 2},
  };
  // A fresh record each time, so the only state shared between rows is the thread's last error,
  // and that is set anew per row.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetLastError(c.platform_code);
    CLastError record;
    // The return value and the stored number are checked separately, because the function both
    // returns and records what it chose.
    EXPECT_EQ(record.SetFromLastError(c.number, c.info), c.want_number);
    EXPECT_EQ(record.GetNumber(), c.want_number);
    EXPECT_EQ(record.GetInfo(), c.want_info);
  }
  // Resets the thread's last error so the last row's code does not reach later tests on the same
  // thread.
  SetLastError(0);
}

// A default record reads {0, 0}. CopyFrom copies both fields, SetInfo leaves the number alone, and
// Clear zeroes both.
TEST(CLastError, FieldOperations) {
  CLastError a;
  EXPECT_EQ(a.GetNumber(), 0);
  EXPECT_EQ(a.GetInfo(), 0);
  a.Set(7500, 404);
  CLastError b;
  b.CopyFrom(a);
  EXPECT_EQ(b.GetNumber(), 7500);
  EXPECT_EQ(b.GetInfo(), 404);
  b.SetInfo(500);
  EXPECT_EQ(b.GetNumber(), 7500);
  EXPECT_EQ(b.GetInfo(), 500);
  b.Clear();
  EXPECT_EQ(b.GetNumber(), 0);
  EXPECT_EQ(b.GetInfo(), 0);
}

}  // namespace
