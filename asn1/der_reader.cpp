// ReadTlv on the element types' extent finder, so both read BER the same way.
#include "asn1/der_reader.h"

#include "asn1/asn.h"

namespace asn1 {

// The identifier must be one octet (its tag-number bits not all set) with at least a length octet
// after it; FindBerExtent then gives the size of the whole element, which must fit in *in.
bool ReadTlv(std::span<const BYTE>* in, Tlv* out) {
  if (in->size() < 2 || ((*in)[0] & kAsnTagNumberBits) == kAsnTagNumberBits) return false;
  std::uint64_t extent = 0;
  if (FindBerExtent(in->data(), in->data() + in->size(), 0, kAsnUnexpectedEnd, &extent) != 0 ||
      extent > in->size()) {
    return false;
  }
  const BYTE first = (*in)[1];
  std::size_t header = 2;
  std::size_t trailer = 0;
  // The header size comes from the first length octet: 05 gives 2, and 82 gives 2 + 2 = 4, for the
  // two length octets that follow.
  if (first == 0x80) {
    trailer = 2;  // indefinite form: contents end before 00 00
  } else if (first > 0x80) {
    header += first & 0x7F;
  }
  // This keeps extent - header - trailer from wrapping when the extent is shorter than the octets
  // the header claims.
  if (header + trailer > extent) return false;
  out->tag = (*in)[0];
  out->element = in->first(extent);
  out->content = out->element.subspan(header, extent - header - trailer);
  out->indefinite = trailer != 0;
  *in = in->subspan(extent);
  return true;
}

bool ReadTlvHeader(std::span<const BYTE> in, TlvHeader* out) {
  std::size_t i = 0;
  if (in.size() < 2) return false;
  out->tag = in[i++];
  out->constructed = (out->tag & kAsnConstructedBit) != 0;
  if ((out->tag & kAsnTagNumberBits) == kAsnTagNumberBits) {  // base-128 octets (X.690 8.1.2.4)
    BYTE b = 0;
    do {
      // Identifier octets are read at indices 1 to 6 at most. In "BF 81 82 83 84 85 06" the octet
      // 06 ends the tag at i = 7, while a seventh octet with its top bit set fails.
      if (i >= in.size() || i > 6) return false;
      b = in[i++];
    } while (b & 0x80);
  }
  if (i >= in.size()) return false;
  const BYTE l = in[i++];
  out->indefinite = l == 0x80;
  out->length = 0;
  if (out->indefinite) {
    if (!out->constructed) return false;  // X.690 8.1.3.2: primitive is always definite
  } else if (l < 0x80) {
    out->length = l;
  } else {
    const std::size_t n = l & 0x7F;
    if (n > 8 || i + n > in.size()) return false;
    // The length is big-endian: 82 01 2C gives 0x012C = 300. With eight octets at most, the value
    // fits in 64 bits.
    for (std::size_t k = 0; k < n; ++k) out->length = (out->length << 8) | in[i++];
  }
  out->size = i;
  return true;
}

bool ReadTlvExpecting(std::span<const BYTE>* in, BYTE tag, Tlv* out) {
  if (in->empty() || (*in)[0] != tag) return false;
  return ReadTlv(in, out);
}

}  // namespace asn1
