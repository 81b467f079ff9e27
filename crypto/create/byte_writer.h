// ByteWriter: where a stream's output goes, in order (a file being written, a buffer).
#pragma once

#include <cstddef>
#include <functional>

#include "platform/win_types.h"

namespace vardec {

// ByteWriter: takes the next `size` bytes of the output; false when they could not be kept,
// which ends the stream.
using ByteWriter = std::function<bool(const BYTE* data, std::size_t size)>;

}  // namespace vardec
