// The results of the current time stamp (LastTimeStamp... members): its TSTInfo fields, the
// token signatory's hash algorithm and ESS attributes. Each getter leaves {result, 0} in the
// engine's error record; texts are UTF-16 of the ANSI text, left empty on failure.
#pragma once

#include <string>

#include "crypto/engine/crypto_context.h"
#include "crypto/timestamp/time_stamp.h"

namespace vardec::timestamp {

// CurrentTimeStamp: with CfgLastTimeStampNumber 0 the current slot's signature time stamp, with
// 1 its archive time stamp at currentArchival; null when there is none.
CTimeStamp* CurrentTimeStamp(CCryptoContext& engine);
// CurrentTsaCert: the current time stamp's TSA certificate (a reference owning nothing), or
// null.
CertContextRef CurrentTsaCert(CCryptoContext& engine);

// The TSTInfo getters: 7001 without a current time stamp or token, 7000 for a rejection.
LONG LastTimeStampVersion(SHORT* out);
LONG LastTimeStampPolicy(std::u16string* out);
LONG LastTimeStampHashAlgorithmOID(std::u16string* out);
LONG LastTimeStampHashAlgorithmNumber(SHORT* out);  // 42 for an unknown algorithm
LONG LastTimeStampHashAlgorithmStr(std::u16string* out);
LONG LastTimeStampHashedMessage(std::u16string* out);  // hex, two-byte groups
LONG LastTimeStampSN(std::u16string* out);             // hex, no leading 00 octet
LONG LastTimeStampTimeGeneralized(std::u16string* out);
LONG LastTimeStampTimeUTC(std::u16string* out);
LONG LastTimeStampTimeLocal(std::u16string* out);
LONG LastTimeStampNonce(std::u16string* out);  // 7004 without a nonce
// What the last check of the token's signature stored (no status test).
LONG LastTimeStampSignatureHashAlgorithmNumber(SHORT* out);
LONG LastTimeStampSignatureHashAlgorithmOID(std::u16string* out);
LONG LastTimeStampSignatureHashAlgorithmStr(std::u16string* out);
LONG LastTimeStampAuthAttrSigningCertificateHash(std::u16string* out);
LONG LastTimeStampAuthAttrSigningCertificateV2Hash(std::u16string* out);
LONG LastTimeStampAuthAttrSigningCertificateV2HashAlgorithmOID(std::u16string* out);
LONG LastTimeStampAuthAttrSigningCertificateV2HashAlgorithmNumber(SHORT* out);
LONG LastTimeStampAuthAttrSigningCertificateV2HashAlgorithmStr(std::u16string* out);

}  // namespace vardec::timestamp
