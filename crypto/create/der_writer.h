// Small DER writing helpers for the messages the create side assembles itself: identifier and
// length octets, whole elements, OIDs, and the DER order of SET OF members.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace vardec::der {

using Bytes = std::vector<BYTE>;

// HeaderSize: the octets of the identifier and the definite length for `length` content octets.
std::size_t HeaderSize(std::uint64_t length);
// AppendHeader: appends identifier `tag` and the definite length `length` to *out.
void AppendHeader(Bytes* out, BYTE tag, std::uint64_t length);
// Element: `tag`, the length and `content` as one element.
Bytes Element(BYTE tag, std::span<const BYTE> content);
// Concat: the parts one after another.
Bytes Concat(std::initializer_list<std::span<const BYTE>> parts);
// Oid: the OBJECT IDENTIFIER element of dotted text; empty for malformed text.
Bytes Oid(std::string_view dotted);
// AlgorithmIdentifier: SEQUENCE { oid, NULL }; empty for a malformed OID.
Bytes AlgorithmWithNull(std::string_view dotted);
// SortedSetOf: the members in the DER order of SET OF (their encodings compared as octet
// strings, a shorter one that is a prefix first), concatenated.
Bytes SortedSetOf(std::vector<Bytes> members);
// ReadHeader: the identifier and definite length of the element at `data` (`size` octets); false
// for a truncated, indefinite or oversized form. *header_size gets the header's octets.
bool ReadHeader(const BYTE* data, std::size_t size, BYTE* tag, std::uint64_t* length,
                std::size_t* header_size);

}  // namespace vardec::der
