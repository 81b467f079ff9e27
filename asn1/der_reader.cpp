// ReadTlv on the element types' extent finder, so both read BER the same way.
#include "asn1/der_reader.h"

#include "asn1/asn.h"

namespace asn1 {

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
  if (first == 0x80) {
    trailer = 2;  // indefinite form: contents end before 00 00
  } else if (first > 0x80) {
    header += first & 0x7F;
  }
  if (header + trailer > extent) return false;
  out->tag = (*in)[0];
  out->element = in->first(extent);
  out->content = out->element.subspan(header, extent - header - trailer);
  *in = in->subspan(extent);
  return true;
}

bool ReadTlvExpecting(std::span<const BYTE>* in, BYTE tag, Tlv* out) {
  if (in->empty() || (*in)[0] != tag) return false;
  return ReadTlv(in, out);
}

}  // namespace asn1
