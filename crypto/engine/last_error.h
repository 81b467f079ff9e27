// CLastError: the error record {message number, additional information} that the engine keeps
// for the last operation and each signature keeps for its verification.
#pragma once

#include "platform/win_types.h"

class CLastError {
 public:
  // Clear: number 0, info 0.
  void Clear() { number_ = 0; info_ = 0; }
  // Set: both fields at once.
  void Set(LONG number, LONG info) { number_ = number; info_ = info; }
  LONG GetNumber() const { return number_; }
  LONG GetInfo() const { return info_; }
  // CopyFrom: both fields of `other`.
  void CopyFrom(const CLastError& other) { *this = other; }
  // SetInfo: the info only.
  void SetInfo(LONG info) { info_ = info; }
  // SetFromLastError: records the outcome of an operation that used the platform, turning the
  // calling thread's last platform error code into a message number when it has one (numbers
  // that say it all are kept as given). Returns the number recorded.
  LONG SetFromLastError(LONG number, LONG info);

 private:
  LONG number_ = 0;
  LONG info_ = 0;
};

namespace vardec {

// MessageForPlatformError: the message number that the platform error `code` stands for when
// the operation reported `number`, or 0 when the code is not one the module maps.
LONG MessageForPlatformError(DWORD code, LONG number);

// KeyOpenFailureNumber: the number of a private key that the key layer could not open, by the
// code `why` it left: 502 when the key is not the certificate's (NTE_BAD_PUBLIC_KEY), else 501.
LONG KeyOpenFailureNumber(DWORD why);

}  // namespace vardec
