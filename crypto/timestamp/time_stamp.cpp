// CTimeStamp's life: construction, reset and a token taken alone.
#include "crypto/timestamp/time_stamp.h"

#include "crypto/engine/messages/message_numbers.h"

CTimeStamp::CTimeStamp() = default;
CTimeStamp::~CTimeStamp() = default;

void CTimeStamp::Reset() {
  request.Reset();
  response.Reset();
  tokenBytes_.clear();
  tsaCert.reset();
  tokenSignatureHashAlgorithm = 0;
  tokenAuthAttributes.reset();
}

LONG CTimeStamp::TakeToken(std::span<const BYTE> der) {
  // Reset first, so no field of an earlier token survives into this one.
  Reset();
  tokenBytes_.assign(der.begin(), der.end());
  // Decoding reads the object's own copy, not the caller's `der`.
  const DWORD e = response.timeStampToken.DecodeAt(tokenBytes_.data(), tokenBytes_.size(), 1, 0);
  // On a decoder error the copy and any partly decoded fields are cleared, so HasToken is false.
  if (e) Reset();
  return static_cast<LONG>(e);
}

std::span<const BYTE> CTimeStamp::Token() const {
  const CAsnTimeStampToken& t = response.timeStampToken;
  return t.data ? std::span<const BYTE>(t.data, t.length) : std::span<const BYTE>();
}

// Null for a null handle or one of another TimeStampObject type.
CTimeStamp* AsTimeStamp(TimeStampObject* object) { return dynamic_cast<CTimeStamp*>(object); }
const CTimeStamp* AsTimeStamp(const TimeStampObject* object) {
  return dynamic_cast<const CTimeStamp*>(object);
}
