// Base64 text of certificates and CRLs through the module's own codec: its encoder (lines of 72
// characters ending in CR LF) and its data blob's tolerant decoding of Base64 and PEM text.
#include "crypto/certs/cert_codec.h"

#include <new>

#include "crypto/create_shared/base64_codec.h"
#include "crypto/create_shared/data_blob.h"
#include "crypto/engine/messages/message_numbers.h"

namespace vardec::certs {

LONG EncodeCertBase64(std::span<const BYTE> der, std::string* text) {
  if (der.empty()) return kMsgBase64EncodeError;
  DWORD length = 0;
  Base64Encode(der.data(), static_cast<DWORD>(der.size()), nullptr, &length);
  if (length <= 1) return kMsgBase64EncodeError;
  try {
    std::string out(length, '\0');
    if (Base64Encode(der.data(), static_cast<DWORD>(der.size()), out.data(), &length) == nullptr) {
      return kMsgBase64EncodeError;
    }
    out.resize(length - 1);  // without the terminating zero
    *text = std::move(out);
    return 0;
  } catch (const std::bad_alloc&) {
    return kMsgOutOfMemory;
  }
}

LONG DecodeCertBase64(std::string_view text, std::vector<BYTE>* der) {
  CDataBlob blob;
  const LONG result = blob.DecodeBase64(text.data(), text.size());
  if (result != 0) return result;
  try {
    der->assign(blob.data(), blob.data() + blob.size());
  } catch (const std::bad_alloc&) {
    return kMsgOutOfMemory;
  }
  return 0;
}

}  // namespace vardec::certs
