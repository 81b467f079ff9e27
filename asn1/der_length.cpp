// The length octets: the first one alone up to the form's limit, else 80 + n and n big-endian
// octets of the length.
#include "asn1/der_length.h"

namespace asn1 {

std::size_t DerLengthSize(std::uint64_t length, DerLengthForm form) {
  const std::uint64_t short_limit = form == DerLengthForm::kLong127 ? 0x7F : 0x80;
  if (length < short_limit) return 1;
  std::size_t n = 1;
  for (std::uint64_t v = length; v != 0; v >>= 8) ++n;
  return n;
}

BYTE* WriteDerLength(BYTE* out, std::uint64_t length, DerLengthForm form) {
  const std::size_t size = DerLengthSize(length, form);
  if (size == 1) {
    *out++ = static_cast<BYTE>(length);
    return out;
  }
  const std::size_t n = size - 1;
  *out++ = static_cast<BYTE>(0x80 | n);
  for (std::size_t i = n; i-- > 0;) *out++ = static_cast<BYTE>(length >> (8 * i));
  return out;
}

void AppendDerLength(std::vector<BYTE>* out, std::uint64_t length, DerLengthForm form) {
  BYTE octets[kDerLengthMaxSize];
  BYTE* end = WriteDerLength(octets, length, form);
  out->insert(out->end(), octets, end);
}

}  // namespace asn1
