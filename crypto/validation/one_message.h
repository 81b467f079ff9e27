// CheckOneMessage: whether the existing message file an operation changes holds that one
// message and nothing after it, so that changing it in place loses nothing it held.
#pragma once

#include <cstddef>
#include <span>

#include "platform/win_types.h"

namespace vardec::validation {

// CheckOneMessage: 0 when `der` holds one whole element and nothing after it and, when `text`
// is given (the `text_length` characters of Base64 or PEM text that `der` was decoded from),
// the text holds no Base64 beyond that element (Base64TextHoldsMore); 23 when anything follows
// (a second message, or bytes after the first). An element that cannot be read is left to the
// caller's parser (0). Both are only read.
LONG CheckOneMessage(std::span<const BYTE> der, const char* text = nullptr,
                     std::size_t text_length = 0);

}  // namespace vardec::validation
