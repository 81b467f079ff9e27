// The system clock and local time: GetSystemTime, GetSystemTimeAsFileTime, GetLocalTime and the
// conversions between UTC and local FILETIMEs. Local time follows the C library's time-zone rules
// (TZ, else /etc/localtime), read again on every call.
#pragma once

#include "platform/win_types.h"

// GetSystemTime: the current UTC date and time with milliseconds.
void GetSystemTime(SYSTEMTIME* lpSystemTime);

// GetSystemTimeAsFileTime: the current UTC time as a FILETIME (100-ns resolution).
void GetSystemTimeAsFileTime(FILETIME* lpSystemTimeAsFileTime);

// GetLocalTime: the current local date and time with milliseconds.
void GetLocalTime(SYSTEMTIME* lpSystemTime);

// FileTimeToLocalFileTime: UTC to local time, with the UTC offset in effect at that instant (so
// a winter date read in summer is still shown in winter time). FALSE with
// ERROR_INVALID_PARAMETER for a null pointer or when either value falls outside 0 .. 2^63 - 1.
BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, FILETIME* lpLocalFileTime);

// LocalFileTimeToFileTime: local time to UTC, with the offset in effect at that local time. A
// local time that occurs twice (the hour repeated when clocks go back) is read as the first
// occurrence; one that does not occur (the hour skipped when clocks go forward) is read with the
// offset that applied before the change. FALSE with ERROR_INVALID_PARAMETER as above.
BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, FILETIME* lpFileTime);
