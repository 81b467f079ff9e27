// The generation time of a token: its GeneralizedTime text as a FILETIME and as display text,
// and the order of time stamps by it.
#include <cstdio>

#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/time_stamp_tokens.h"
#include "crypto/timestamp/time_stamp.h"
#include "platform/sys/file_time.h"
#include "platform/sys/system_time.h"

namespace {

bool Digits(std::string_view text, size_t at, size_t n, WORD* out) {
  WORD v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = static_cast<WORD>(v * 10 + (text[i] - '0'));
  }
  *out = v;
  return true;
}

// Parse: the calendar fields and the fraction's digits (empty when none) of a genTime text.
LONG Parse(std::string_view text, SYSTEMTIME* fields, std::string_view* fraction) {
  if (text.size() < 15 || text.back() != 'Z') return kMsgTimeStampTimeFormat;
  *fields = SYSTEMTIME{};
  *fraction = {};
  if (!Digits(text, 0, 4, &fields->wYear) || !Digits(text, 4, 2, &fields->wMonth) ||
      !Digits(text, 6, 2, &fields->wDay) || !Digits(text, 8, 2, &fields->wHour) ||
      !Digits(text, 10, 2, &fields->wMinute) || !Digits(text, 12, 2, &fields->wSecond))
    return kMsgTimeStampTimeFormat;
  if (text.size() > 16) {
    if (text[14] != '.') return kMsgTimeStampTimeFormat;
    *fraction = text.substr(15, text.size() - 16);
    for (char c : *fraction)
      if (c < '0' || c > '9') return kMsgTimeStampTimeFormat;
  }
  // One character between the seconds and Z (a '.' without digits, say) carries no fraction.
  return kMsgSuccess;
}

}  // namespace

LONG GenTimeTextToFileTime(std::string_view text, FILETIME* out) {
  SYSTEMTIME fields;
  std::string_view fraction;
  if (LONG e = Parse(text, &fields, &fraction)) return e;
  FILETIME ft;
  if (!SystemTimeToFileTime(&fields, &ft)) return kMsgTimeStampTimeFormat;
  ULONGLONG units = 0;
  ULONGLONG scale = 1000000;  // the first digit counts 0.1 s
  for (size_t i = 0; i < fraction.size() && i < 7; ++i, scale /= 10)
    units += static_cast<ULONGLONG>(fraction[i] - '0') * scale;
  const ULONGLONG value =
      ((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) + units;
  out->dwLowDateTime = static_cast<DWORD>(value);
  out->dwHighDateTime = static_cast<DWORD>(value >> 32);
  return kMsgSuccess;
}

LONG GenTimeTextToText(std::string_view text, bool local, std::string* out) {
  SYSTEMTIME fields;
  std::string_view fraction;
  if (LONG e = Parse(text, &fields, &fraction)) return e;
  FILETIME ft;
  if (!SystemTimeToFileTime(&fields, &ft)) return kMsgTimeStampTimeFormat;
  if (local) {
    FILETIME local_ft;
    if (!FileTimeToLocalFileTime(&ft, &local_ft) || !FileTimeToSystemTime(&local_ft, &fields))
      return kMsgTimeStampTimeFormat;
  }
  char buffer[48];
  std::snprintf(buffer, sizeof(buffer), "%d-%02d-%02d %02d:%02d:%02d", fields.wYear,
                fields.wMonth, fields.wDay, fields.wHour, fields.wMinute, fields.wSecond);
  *out = buffer;
  if (!fraction.empty()) {
    *out += ',';
    *out += fraction;
  }
  return kMsgSuccess;
}

LONG CTimeStamp::GenTimeToFileTime(FILETIME* out) const {
  const CAsnGeneralizedTime& t = TstInfo().genTime;
  if (!t.content) return kMsgTimeStampTimeFormat;
  return GenTimeTextToFileTime(
      std::string_view(reinterpret_cast<const char*>(t.content), t.header.value), out);
}

LONG CTimeStamp::GenTimeToText(std::string* out, bool local) const {
  const CAsnGeneralizedTime& t = TstInfo().genTime;
  if (!t.content) return kMsgTimeStampTimeFormat;
  return GenTimeTextToText(
      std::string_view(reinterpret_cast<const char*>(t.content), t.header.value), local, out);
}

bool CompareTimeStampTime(const CTimeStamp* a, const CTimeStamp* b) {
  return TimeStampBefore(a, b);  // one order for the engine's handles and the objects
}
