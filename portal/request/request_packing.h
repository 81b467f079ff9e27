// Packing a long request into a one-entry ZIP archive sent as Base64 text, and the form-encoded
// post body that carries the request to the gateway.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "portal/request/zip_master.h"

namespace tarvelo {

// Requests up to this many characters are never packed.
inline constexpr std::size_t kPackingThreshold = 10240;

// PackingResult: the outcome of PackRequest.
struct PackingResult {
  bool packed = false;  // the request now holds the archive's Base64
  std::string plain;    // when packed: the plain document, marked ", komprimovano: ano"
  std::string warning;  // why packing failed (UTF-8), empty when it did not fail
};

// PackRequest: when `zip` is loaded and `request` is longer than kPackingThreshold, packs the
// document, marked as packed, into an in-memory archive with one entry named like a temporary
// file, and keeps it only when the archive is shorter than the document: `request` becomes
// the archive's Base64 (no line breaks) and the plain form moves into the result. Otherwise
// `request` is left as it was.
PackingResult PackRequest(const TZipMaster& zip, std::string& request);

// FormEncode: `bytes` with A-Z, a-z, 0-9 and "!$'()*-.@_" copied, a blank as "+" and every other
// byte as "%" and two upper-case hexadecimal digits; a byte 0 too, so a value is never cut short.
std::string FormEncode(std::string_view bytes);

// PostBody: "request=" + FormEncode(`request`), then "&request_compression=zip" when `packed`.
std::string PostBody(std::string_view request, bool packed);

}  // namespace tarvelo
