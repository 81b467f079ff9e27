// Decimal text of unsigned numbers of any length.
#pragma once

#include <span>
#include <string>

#include "platform/win_types.h"

namespace vardec::certs {

// DecimalDigits: the bytes (most significant first) as one unsigned decimal number without
// leading zeros, "0" for none or all zero. Exact for any length; the cost grows little faster
// than the length. Throws std::bad_alloc when memory runs out.
std::string DecimalDigits(std::span<const BYTE> bytes);

}  // namespace vardec::certs
