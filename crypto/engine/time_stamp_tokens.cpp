// The registry of the time-stamp token reader and the order of time stamps by generation time.
#include "crypto/engine/time_stamp_tokens.h"

#include "crypto/engine/messages/message_numbers.h"

namespace vardec {

HandlerRegistry<TimeStampTokenReader>& TimeStampTokenReaders() {
  // A function-local static is built on its first use, so the reader can be registered from
  // another file's static initialisation whatever order the files are initialised in.
  static HandlerRegistry<TimeStampTokenReader> readers;
  return readers;
}

LONG ReadTimeStampToken(std::span<const BYTE> der, std::unique_ptr<TimeStampObject>* out) {
  // A reader not registered comes back empty, and then the internal-error message number is
  // returned and *out stays untouched.
  const TimeStampTokenReader reader = TimeStampTokenReaders().Find(kTimeStampTokenReaderKey);
  return reader ? reader(der, out) : kMsgInternalError;
}

}  // namespace vardec

bool TimeStampBefore(const TimeStampObject* a, const TimeStampObject* b) {
  if (a == nullptr) return b != nullptr;
  if (b == nullptr) return false;
  FILETIME ta, tb;
  if (!a->GenerationTime(&ta)) return false;
  if (!b->GenerationTime(&tb)) return true;
  // Joining the two halves into one 64-bit count lets a single comparison order the times, the
  // high half deciding first.
  const ULONGLONG va = (static_cast<ULONGLONG>(ta.dwHighDateTime) << 32) | ta.dwLowDateTime;
  const ULONGLONG vb = (static_cast<ULONGLONG>(tb.dwHighDateTime) << 32) | tb.dwLowDateTime;
  return va < vb;
}
