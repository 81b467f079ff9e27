// DER writing helpers of the create side.
#include "crypto/create/der_writer.h"

#include <algorithm>
#include <charconv>

namespace vardec::der {

// Short form for a length below 0x80 gives one identifier and one length octet. A longer length
// adds a count octet plus one octet per significant byte, so 300 (0x012C) gives 2 + 2 = 4.
std::size_t HeaderSize(std::uint64_t length) {
  if (length < 0x80) return 2;
  std::size_t n = 0;
  for (std::uint64_t v = length; v != 0; v >>= 8) ++n;
  return 2 + n;
}

void AppendHeader(Bytes* out, BYTE tag, std::uint64_t length) {
  out->push_back(tag);
  if (length < 0x80) {
    out->push_back(static_cast<BYTE>(length));
    return;
  }
  BYTE octets[8];
  int n = 0;
  // The length octets are collected least significant first and pushed in reverse, so the length
  // ends up big-endian after the 0x80|n count octet; 300 becomes 82 01 2C.
  for (std::uint64_t v = length; v != 0; v >>= 8) octets[n++] = static_cast<BYTE>(v);
  out->push_back(static_cast<BYTE>(0x80 | n));
  while (n > 0) out->push_back(octets[--n]);
}

Bytes Element(BYTE tag, std::span<const BYTE> content) {
  Bytes out;
  out.reserve(HeaderSize(content.size()) + content.size());
  AppendHeader(&out, tag, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes Concat(std::initializer_list<std::span<const BYTE>> parts) {
  std::size_t total = 0;
  for (auto p : parts) total += p.size();
  Bytes out;
  out.reserve(total);
  for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Oid(std::string_view dotted) {
  std::vector<std::uint64_t> arcs;
  std::size_t pos = 0;
  // The `<=` lets the arc after the last dot be parsed. The loop ends once pos passes the end at
  // end + 1.
  while (pos <= dotted.size()) {
    std::size_t end = dotted.find('.', pos);
    if (end == std::string_view::npos) end = dotted.size();
    std::uint64_t v = 0;
    const char* first = dotted.data() + pos;
    const char* last = dotted.data() + end;
    auto [p, ec] = std::from_chars(first, last, v);
    // An empty arc from a leading, trailing or doubled dot fails here. So does a non-digit or a
    // value that overflows uint64_t.
    if (first == last || ec != std::errc() || p != last) return {};
    arcs.push_back(v);
    pos = end + 1;
  }
  // The first two arcs share one subidentifier, 40*a+b. So a must be 0..2, and b must be below 40
  // unless a is 2.
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) return {};
  // This keeps 2*40 + arcs[1] from overflowing uint64_t.
  if (arcs[0] == 2 && arcs[1] > UINT64_MAX - 80) return {};
  Bytes content;
  // Base-128, most significant group first, with the high bit set on every octet but the last. For
  // example, 840 = 6*128+72 becomes 86 48.
  auto put = [&content](std::uint64_t v) {
    BYTE octets[10];
    int n = 0;
    do {
      octets[n++] = static_cast<BYTE>(v & 0x7F);
      v >>= 7;
    } while (v != 0);
    while (n > 1) content.push_back(static_cast<BYTE>(octets[--n] | 0x80));
    content.push_back(octets[0]);
  };
  // For example, 1.2 gives the single octet 42.
  put(arcs[0] * 40 + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
  return Element(0x06, content);
}

Bytes AlgorithmWithNull(std::string_view dotted) {
  Bytes oid = Oid(dotted);
  if (oid.empty()) return {};
  static constexpr BYTE kNull[] = {0x05, 0x00};
  return Element(0x30, Concat({oid, kNull}));
}

Bytes SortedSetOf(std::vector<Bytes> members) {
  std::sort(members.begin(), members.end());  // lexicographic on octets: the DER order
  Bytes out;
  for (const Bytes& m : members) out.insert(out.end(), m.begin(), m.end());
  return out;
}

bool ReadHeader(const BYTE* data, std::size_t size, BYTE* tag, std::uint64_t* length,
                std::size_t* header_size) {
  if (size < 2) return false;
  *tag = data[0];
  if ((data[0] & 0x1F) == 0x1F) return false;  // high tag numbers are not used here
  const BYTE first = data[1];
  if (first < 0x80) {
    *length = first;
    *header_size = 2;
  } else {
    // At most 8 length octets, so the value fits in uint64_t. A count of zero would be the
    // indefinite form, which is rejected.
    const std::size_t n = first & 0x7F;
    if (n == 0 || n > 8 || size < 2 + n) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | data[2 + i];
    *length = v;
    *header_size = 2 + n;
  }
  // The subtraction cannot wrap, since size >= header_size was checked. The content must fit in
  // the remaining octets.
  return *length <= size - *header_size;
}

}  // namespace vardec::der
