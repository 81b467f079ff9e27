// Message numbers the ASN.1 library returns (0 is success). Their texts live in the crypto
// module's message tables; the library only hands the numbers back.
#pragma once

#include "platform/win_types.h"

inline constexpr DWORD kAsnOk = 0;
inline constexpr DWORD kAsnNoMemory = 2;        // an allocation failed
inline constexpr DWORD kAsnInternal = 6;        // element type without a single-input encoder
inline constexpr DWORD kAsnNoEncodedMessage = 23;  // an open message gives no encoding
inline constexpr DWORD kAsnNoContent = 24;      // archive data without content
inline constexpr DWORD kAsnNoGuid = 27;         // no random source for a nonce
inline constexpr DWORD kAsnEncodeError = 31;    // cannot encode (bad input, no encoder)
inline constexpr DWORD kAsnDecodeError = 32;    // malformed or unexpected encoding
inline constexpr DWORD kAsnUnexpectedEnd = 41;  // end of contents / truncated buffer
inline constexpr DWORD kAsnUnsupportedAlgorithm = 42;
inline constexpr DWORD kAsnHashLength = 43;
inline constexpr DWORD kAsnNotDetached = 44;
