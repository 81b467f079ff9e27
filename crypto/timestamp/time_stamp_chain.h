// The validation of a signer's time stamps one after another: the signature time stamp and
// the archive time stamps in generation-time order, each judged at the time of the next.
#pragma once

#include "crypto/engine/crypto_context.h"

namespace vardec::timestamp {

// ValidateTimeStampChain: sorts `slot`'s archive time stamps by genTime (stable; empty entries
// first, unreadable times last; the order stays in the slot), then, as CfgVerifyTimeStamp asks
// (bits 1, 2, 16, 32; none of them: 0), validates the signature time stamp and each archive time
// stamp at the genTime of the next one, the last at the current time (operationTime): the
// validation data its token carries collected (not for the last one with bit 64) and its TSA
// certificate's chain checked (mode 1, slot `signer`). 0, 1042 without a signature time stamp,
// 1047 for an empty archive entry, 7003 (info 1513) for a genTime that does not parse, or the
// collection's or chain's number with *info 1512 for the signature time stamp or 1513 for an
// archive time stamp; currentArchival then names the archive time stamp.
LONG ValidateTimeStampChain(CCryptoContext& engine, CSignatureSlot& slot, LONG signer, LONG* info);

}  // namespace vardec::timestamp
