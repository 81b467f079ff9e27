// The text test of a message.
#include "crypto/create_shared/binary_data.h"

bool IsBinaryData(const BYTE* bytes, DWORD length) {
  if (bytes == nullptr || length == 0) return false;
  // A closing zero is a terminator, not data.
  const DWORD scanned = bytes[length - 1] == 0 ? length - 1 : length;
  for (DWORD i = 0; i < scanned; ++i) {
    const BYTE b = bytes[i];
    if (b < 32 && b != 9 && b != 10 && b != 13) return true;
  }
  return false;
}
