// Selecting the provider: by name, the machine's default provider's name, the
// CryptographicServiceProvider property and SetPresentCardCSP. Provider names are ANSI text;
// each function returns its message number.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

class CCryptoContext;

namespace vardec::csp {

// SelectCspByName: releases the last certificates and makes `name` the provider: one of the two
// card providers links the certificates of its card into a memory "MY" (0, 5002-5004, 5006,
// 12, 4000), any other name selects the system default with the system "MY" (0). A failure
// leaves the system default. The error record is not touched.
LONG SelectCspByName(CCryptoContext& engine, const std::string& name);
// ReadDefaultCspName: the machine's default provider name (with its NUL) into `buffer`, or its
// size when `buffer` is null; false when it cannot be read or does not fit.
bool ReadDefaultCspName(char* buffer, DWORD* size);
// The CryptographicServiceProvider property: the selected card provider or the default's name
// (5001, 2); a put of "" selects the default.
LONG GetCryptographicServiceProvider(CCryptoContext& engine, std::u16string* out);
LONG SetCryptographicServiceProvider(CCryptoContext& engine, std::u16string_view name);
// SetPresentCardCSP: the first card provider that can be selected; 5000 when neither.
LONG SetPresentCardCSP(CCryptoContext& engine);

}  // namespace vardec::csp
