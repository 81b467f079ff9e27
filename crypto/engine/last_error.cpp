// The error record and the table that turns platform error codes into message numbers.
#include "crypto/engine/last_error.h"

#include <algorithm>
#include <iterator>

#include "crypto/engine/messages/message_numbers.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace vardec {
namespace {

// Numbers whose own meaning is complete: the platform's code is never consulted for them.
constexpr LONG kKeptNumbers[] = {
    kMsgFileOpenFailed,      kMsgFileBundleHeaderNotFound, kMsgFileCreateFailed,
    kMsgEmptyString,         kMsgSignatureTimeStampMissing, kMsgCertNotAddedToStore,
    kMsgCrlNotAddedToStore};

// Chain-trust results are kept as a whole range, bounds included, plus the seven listed numbers;
// the test shows 1013 kept and 1014, just above the range, mapped like any other number.
bool KeepsOwnNumber(LONG number) {
  if (number >= kMsgChainVerifyFailed && number <= kMsgCtlWrongUsage) return true;  // chain trust
  return std::find(std::begin(kKeptNumbers), std::end(kKeptNumbers), number) !=
         std::end(kKeptNumbers);
}

// One row per platform code; MessageForPlatformError takes the first row whose code matches.
struct PlatformErrorRow {
  DWORD code;
  LONG number;
  LONG number_when_decrypting;  // when the operation reported kMsgDecryptionFailed; 0: the same
};

// The HRESULT-style constants are negative LONGs; the cast gives their bit pattern as a DWORD so
// they compare equal to GetLastError's result.
constexpr DWORD Code(LONG c) { return static_cast<DWORD>(c); }

constexpr PlatformErrorRow kPlatformErrors[] = {
    {Code(ERROR_INVALID_HANDLE), kMsgVerifyInvalidHandle, 0},
    {Code(ERROR_INVALID_PARAMETER), kMsgInvalidParameter, 0},
    {Code(ERROR_MORE_DATA), kMsgDecryptedBufferTooSmall, 0},
    {Code(E_OUTOFMEMORY), kMsgVerifyOutOfMemory, 0},
    {Code(E_INVALIDARG), kMsgDecryptEncodingTypesInvalid, 0},
    {Code(NTE_BAD_UID), kMsgVerifyBadUid, 0},
    {Code(NTE_BAD_HASH), kMsgVerifyBadHash, 0},
    {Code(NTE_BAD_KEY), kMsgVerifyBadKey, 0},
    {Code(NTE_BAD_SIGNATURE), kMsgMessageSignatureNotVerified, 0},
    {Code(NTE_BAD_ALGID), kMsgSignatureAlgorithmUnsupported, kMsgDecryptAlgorithmUnsupported},
    {Code(NTE_BAD_FLAGS), kMsgVerifyBadFlags, 0},
    {Code(CRYPT_E_UNKNOWN_ALGO), kMsgUnknownAlgorithm, 0},
    {Code(CRYPT_E_INVALID_MSG_TYPE), kMsgInvalidMessageType, 0},
    {Code(CRYPT_E_UNEXPECTED_ENCODING), kMsgUnexpectedEncoding, 0},
    {Code(CRYPT_E_AUTH_ATTR_MISSING), kMsgSignedAttributeMissing, 0},
    {Code(CRYPT_E_HASH_VALUE), kMsgHashValueIncorrect, 0},
    {Code(CRYPT_E_SIGNER_NOT_FOUND), kMsgSignerNotFound, 0},
    {Code(CRYPT_E_BAD_ENCODE), kMsgEncodingError, 0},
    {Code(CRYPT_E_UNEXPECTED_MSG_TYPE), kMsgNotSignedMessage, kMsgNotEncryptedMessage},
    {Code(CRYPT_E_NO_DECRYPT_CERT), kMsgNoDecryptionKey, 0},
    {Code(CRYPT_E_NO_SIGNER), kMsgNoSignatory, 0},
    // A signer index the message does not have: "no signature, or the index does not match".
    {Code(CRYPT_E_INVALID_INDEX), kMsgNoSignatory, 0},
    {Code(OSS_MORE_BUF), kMsgOssError, 0},
};

}  // namespace

// Linear scan. The decrypting column applies only when the caller reported kMsgDecryptionFailed
// and the row has one: NTE_BAD_ALGID gives 2004 with 2000 but 1017 with 1000.
LONG MessageForPlatformError(DWORD code, LONG number) {
  for (const auto& row : kPlatformErrors) {
    if (row.code != code) continue;
    return (number == kMsgDecryptionFailed && row.number_when_decrypting != 0)
               ? row.number_when_decrypting
               : row.number;
  }
  // 0 tells SetFromLastError the code is unmapped, so it falls back to the operating system error.
  return 0;
}

LONG KeyOpenFailureNumber(DWORD why) {
  // Only NTE_BAD_PUBLIC_KEY is told apart; any other code, 0 included, is reported as an unusable
  // key.
  return why == static_cast<DWORD>(NTE_BAD_PUBLIC_KEY) ? kMsgSigningKeyMismatch
                                                       : kMsgSigningKeyUnusable;
}

}  // namespace vardec

// The order matters. Kept numbers come first, so a stale platform code never overrides them. Then
// the case with no platform error, then the mapping table, then the raw code.
LONG CLastError::SetFromLastError(LONG number, LONG info) {
  if (vardec::KeepsOwnNumber(number)) {
    Set(number, info);
    return number;
  }
  const DWORD code = GetLastError();
  // With no platform error the number stands. Its info is dropped only for success: {0, 7} is
  // recorded as {0, 0}, but {13, 1511} is kept as given.
  if (code == 0) {
    Set(number, number == 0 ? 0 : info);
    return number;
  }
  // A mapped code replaces the given number, even 0, and keeps the info. E_OUTOFMEMORY with {13,
  // 1512} gives {1026, 1512}, and a leftover ERROR_INVALID_PARAMETER turns success into 1028.
  if (LONG mapped = vardec::MessageForPlatformError(code, number); mapped != 0) {
    Set(mapped, info);
    return mapped;
  }
  // The unmapped code itself becomes the info and the given info is lost: 0x80070005 with info
  // 1511 records {28, 0x80070005 as a LONG}.
  Set(kMsgOperatingSystemError, static_cast<LONG>(code));
  return kMsgOperatingSystemError;
}
