// OpenMessage: a signed message being built or changed, as an open message that hands out its
// current encoding (what the ASN.1 library's DecodeFromMsg reads).
#pragma once

#include <cstring>
#include <limits>
#include <vector>

#include "asn1/asn_signed_data.h"
#include "platform/win_types.h"

namespace vardec::cms {

class OpenMessage final : public CAsnEncodedMessage {
 public:
  // The message's bytes stay the caller's; they must outlive this object.
  explicit OpenMessage(const std::vector<BYTE>& bytes) : bytes_(bytes) {}

  // GetEncoded: false for an empty message (nothing built yet) or one beyond 32-bit sizes.
  bool GetEncoded(BYTE* out, DWORD* size) const override {
    if (bytes_.empty() || bytes_.size() > std::numeric_limits<DWORD>::max()) return false;
    const DWORD n = static_cast<DWORD>(bytes_.size());
    if (out != nullptr) {
      if (*size < n) return false;
      std::memcpy(out, bytes_.data(), n);
    }
    *size = n;
    return true;
  }

 private:
  const std::vector<BYTE>& bytes_;
};

}  // namespace vardec::cms
