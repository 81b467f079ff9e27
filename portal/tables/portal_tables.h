// The built-in tables of the portal client library: the insurers it can reach, the services it
// can send with their descriptions and wire encodings, and the mailbox operations. All tables are
// indexed by position; a lookup finds the index and every other value is read by that index.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/win_types.h"

namespace tarvelo {

inline constexpr std::size_t kInsurerCount = 8;
inline constexpr std::size_t kServiceCount = 17;
inline constexpr std::size_t kMailboxOperationCount = 6;

// Insurer codes as the caller gives them (after upper-casing) and the names the login sentence
// of the request uses.
extern const std::array<std::u16string_view, kInsurerCount> InsurerCodes;
extern const std::array<std::u16string_view, kInsurerCount> InsurerNames;

// Service codes, their descriptions for the login sentence, and the encoding name written into
// the request's XML declaration.
extern const std::array<std::u16string_view, kServiceCount> ServiceCodes;
extern const std::array<std::u16string_view, kServiceCount> ServiceDescriptions;
extern const std::array<std::u16string_view, kServiceCount> ServiceEncodings;

// The mailbox operations accepted in `Operace`.
extern const std::array<std::u16string_view, kMailboxOperationCount> MailboxOperations;

// IndexOfInsurer: the first index whose code equals `code` exactly (the caller upper-cases
// first), or -1 when there is none.
int IndexOfInsurer(std::u16string_view code);

// IndexOfService: the first index whose code equals `code` exactly (the caller trims and
// upper-cases first), or -1 when there is none.
int IndexOfService(std::u16string_view code);

// IndexOfMailboxOperation: the index of `operation` compared exactly (no case folding, no
// trimming), or -1 when it is not a mailbox operation.
int IndexOfMailboxOperation(std::u16string_view operation);

// IsPilotInsurer: whether the insurer at `index` is one of the two pilot (test) environments.
bool IsPilotInsurer(int index);

// RequestCodePage: the code page of the request text for an encoding name: 852 for "cp852",
// 28592 for "ISO-8859-2", 1250 for any other name.
UINT RequestCodePage(std::u16string_view encoding);

// CryptoCodePageNumber: the crypto module's code page number for an encoding name: 8 for
// "cp852", 7 for "ISO-8859-2", 6 (Windows-1250) for any other name.
USHORT CryptoCodePageNumber(std::u16string_view encoding);

// CodePageOfCryptoNumber: the code page of the crypto module's code page number: 852 for 8,
// 28592 for 7, 1250 for any other number (the reverse of CryptoCodePageNumber).
UINT CodePageOfCryptoNumber(INT cryptoNumber);

}  // namespace tarvelo
