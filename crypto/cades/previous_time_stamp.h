// Validation data put inside a signer's previous time stamp: the references and values of the
// time-stamping authority's chain added to the token's own signer, the token replaced in place.
#pragma once

#include <vector>

#include "crypto/engine/crypto_context.h"
#include "platform/win_types.h"

namespace vardec::cades {

// AddValidationDataToPreviousTimeStamp: signer `i`'s previous time stamp (slot i's signature
// time stamp when `stamped_now`, else the latest signature or archive stamp of its attributes)
// gets the references (`with_refs`) and values (`with_values`) of its TSA certificate's chain
// (checked in the mode for added validation data) on the token's signer; the attribute that held
// it gets the new token in its place. 0; 1042 no previous time stamp; 23 an unreadable token or
// refused edit; 4003 no TSA certificate in the token; the chain's number with *info 1512 (a
// signature time stamp) or 1513 (an archive one); the validation data's numbers. A stamp read
// from the message is kept in slot i whatever the result, with the new token on success: as its
// signature time stamp, or as the only archive time stamp.
LONG AddValidationDataToPreviousTimeStamp(CCryptoContext& engine, std::vector<BYTE>* message,
                                          DWORD i, bool with_refs, bool with_values,
                                          bool stamped_now, LONG* info);

}  // namespace vardec::cades
