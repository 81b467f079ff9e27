// The definite length octets of an element (X.690 8.1.3), written in one of the two forms this
// system writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win_types.h"

namespace asn1 {

enum class DerLengthForm {
  // The shortest form (X.690 10.1): one octet up to 127, else 8n followed by n octets.
  kShortest,
  // As kShortest, but 127 in the long form 81 7F: the element types of the ASN.1 library have
  // always written it so, and stored messages and their peers' checks keep those octets.
  kLong127,
};

// Most octets a length takes: the first and eight more.
inline constexpr std::size_t kDerLengthMaxSize = 9;

// DerLengthSize: how many octets WriteDerLength writes for `length`.
std::size_t DerLengthSize(std::uint64_t length, DerLengthForm form);
// WriteDerLength: the length octets at `out` (room for kDerLengthMaxSize); returns their end.
BYTE* WriteDerLength(BYTE* out, std::uint64_t length, DerLengthForm form);
// AppendDerLength: the length octets appended to *out.
void AppendDerLength(std::vector<BYTE>* out, std::uint64_t length, DerLengthForm form);

}  // namespace asn1
