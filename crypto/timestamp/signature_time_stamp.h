// The time stamps already in a signed message: a signer's signature time stamp and its latest
// time stamp of any kind, read from its unsigned attributes.
#pragma once

#include <memory>
#include <string>

#include "crypto/timestamp/time_stamp.h"

namespace vardec::timestamp {

// GetSignatureTimeStamp: a new object holding signer `signer`'s signature time stamp (the
// first signatureTimeStampToken attribute whose first value decodes as a token), or null when
// there is none. The caller owns it; the platform's last error is left as it was.
std::unique_ptr<CTimeStamp> GetSignatureTimeStamp(const vardec::cms::SignedMessage& message,
                                                  LONG signer);

// GetLatestTimeStamp: a new object holding the token of signer `signer`'s signature or
// archive (v2) time stamp with the latest genTime (of equal times the last in attribute order),
// or null when none decodes. *attribute gets its position among the
// signer's unsigned attributes and *type its attribute OID. The caller owns it.
std::unique_ptr<CTimeStamp> GetLatestTimeStamp(const vardec::cms::SignedMessage& message,
                                               LONG signer, LONG* attribute, std::string* type);

}  // namespace vardec::timestamp
