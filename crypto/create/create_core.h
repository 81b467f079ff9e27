// Hooks of the create core: the time-stamp flow, installed by the time-stamp side of the module.
#pragma once

#include <vector>

#include "crypto/engine/crypto_context.h"

namespace vardec {

// TimeStampStep: the time-stamp flow for the last message with the action mask; the token
// (DER or text with its zero) into *result, *error_info for the error record, `data` the extra
// argument of the detached members. 0 or a message number.
using TimeStampStep = LONG (*)(CCryptoContext& engine, DWORD flags, std::vector<BYTE>* result,
                               LONG* error_info, BSTR data);
// SetTimeStampStep: installs the flow (null removes it); without one a time stamp gives 6.
void SetTimeStampStep(TimeStampStep step);

}  // namespace vardec
