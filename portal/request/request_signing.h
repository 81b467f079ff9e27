// Signing the request's `Data` text with the crypto module: SHA-256 first, SHA-1 only when the
// module says the platform cannot sign with SHA-256, and the `Podpis` element around the result.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"
#include "portal/crypto_binding/crypto_binding.h"

namespace tarvelo {

// The internal warning of a request that had to be signed with SHA-1.
inline constexpr std::u16string_view kSha1FallbackWarning =
    u"Windows CryptoAPI stávajícího operačního systému neumožňuje při podepisování dat použít "
    u"hashovací funkci SHA-256. Byla proto použita SHA-1.";

// IsSha1RetryNumber: whether a failed SHA-256 signing with message number `number` (8, 13, 42,
// 501: no digest, signing error, unsupported algorithm, unusable key) is tried again with SHA-1.
bool IsSha1RetryNumber(LONG number);

// RequestSignature: the outcome of SignRequestData.
struct RequestSignature {
  LONG error_number = 0;      // the module's message number when no signature was made
  std::u16string error_text;  // the module's text for it
  bool failed = false;        // no signature was made
  bool used_sha1 = false;     // signed with SHA-1 after the SHA-256 attempt failed
  std::string base64;         // the signature's Base64 text, trimmed at both ends
};

// SignRequestData: the detached signature of `dataText` (bytes in `requestCodePage`, one of the
// single-byte pages) made by `signer`: the text is decoded to a wide string and the module is
// told `codePageNo`, so it signs exactly these bytes; eAddCerts 0. The settings, the signing and
// the reading of its error run as one PalvexSequence. Throws std::runtime_error when the
// module's error number or text cannot be read.
RequestSignature SignRequestData(PalvexObject& signer, std::string_view dataText,
                                 UINT requestCodePage, USHORT codePageNo);

// PodpisElement: "<Podpis>\n-----BEGIN PKCS7-----\n" + `base64` + "\n-----END PKCS7-----\n" +
// "</Podpis>".
std::string PodpisElement(std::string_view base64);

}  // namespace tarvelo
