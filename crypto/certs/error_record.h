// The certificate side's way of leaving its outcome in the engine's error record.
#pragma once

#include "crypto/engine/crypto_context.h"

namespace vardec::certs {

// Record: leaves {number, 0} in the engine's error record and returns number.
inline LONG Record(CCryptoContext& engine, LONG number) {
  engine.lastError.Set(number, 0);
  return number;
}

}  // namespace vardec::certs
