// The check that an existing message file holds one message: the DER element's extent, and for
// text the Base64 after it.
#include "crypto/validation/one_message.h"

#include "asn1/der_reader.h"
#include "crypto/create_shared/base64_codec.h"
#include "crypto/engine/messages/message_numbers.h"

namespace vardec::validation {

LONG CheckOneMessage(std::span<const BYTE> der, const char* text, std::size_t text_length) {
  std::span<const BYTE> rest = der;
  asn1::Tlv message;
  if (!asn1::ReadTlv(&rest, &message)) return 0;  // not for this check to judge
  if (!rest.empty()) return kMsgDecodeFailed;
  if (text != nullptr && Base64TextHoldsMore(text, text_length, message.element.size())) {
    return kMsgDecodeFailed;
  }
  return 0;
}

}  // namespace vardec::validation
