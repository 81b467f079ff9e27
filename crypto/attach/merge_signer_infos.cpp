// The union of two SET OF (or [n] lists) by members' encodings: the existing list first, as it
// was, then what the other list adds.
#include "crypto/attach/merge_signer_infos.h"

#include <algorithm>
#include <new>

#include "asn1/der_builder.h"
#include "asn1/der_reader.h"
#include "crypto/engine/messages/message_numbers.h"

namespace vardec {
namespace {

using Bytes = std::span<const BYTE>;

// SignerInfos ::= SET OF SignerInfo, and the other lists of SignedData:
//   certificates [0] IMPLICIT CertificateSet, crls [1] IMPLICIT RevocationInfoChoices
// Any constructed element is taken; its members are kept as their encodings, unread.
// Members: each member encoding of the constructed element `element` (empty: none). False for
// an element that is not one whole constructed element, or a member that cannot be read.
bool Members(Bytes element, std::vector<Bytes>* members) {
  members->clear();
  if (element.empty()) return true;
  const BYTE tag = element[0];
  if ((tag & kAsnConstructedBit) == 0) return false;
  Bytes in = element;
  const bool read = asn1::Nested(&in, tag, [members](Bytes* contents) {
    while (!contents->empty()) {
      asn1::Tlv member;
      if (!asn1::ReadTlv(contents, &member)) return false;
      members->push_back(member.element);
    }
    return true;
  });
  return read && in.empty();
}

bool SameBytes(Bytes a, Bytes b) { return std::ranges::equal(a, b); }

}  // namespace

LONG AppendMissingMembers(BYTE tag, Bytes input, Bytes existing, std::vector<BYTE>* out,
                          std::size_t* added) {
  out->clear();
  *added = 0;
  try {
    std::vector<Bytes> from_input, from_existing;
    if (!Members(input, &from_input) || !Members(existing, &from_existing)) {
      return kMsgAsnDecodeFailed;
    }
    std::vector<Bytes> missing;
    for (Bytes member : from_input) {
      const bool known = std::ranges::any_of(from_existing,
                                             [&](Bytes e) { return SameBytes(e, member); });
      if (!known) missing.push_back(member);
    }
    *added = missing.size();
    if (input.empty() && existing.empty()) return 0;
    asn1::DerBuilder b;
    b.Add(tag, [&](asn1::DerBuilder& set) {
      for (Bytes member : from_existing) set.AddBorrowedEncoded(member);
      for (Bytes member : missing) set.AddBorrowedEncoded(member);
    });
    if (!b.Finish(out)) return kMsgAsnDecodeFailed;
  } catch (const std::bad_alloc&) {
    out->clear();
    *added = 0;
    return kMsgOutOfMemory;
  }
  return 0;
}

LONG MergeSignerInfoSets(Bytes input, Bytes existing, std::vector<BYTE>* out) {
  if (input.empty() || existing.empty() || input[0] != kAsnTagSet ||
      existing[0] != kAsnTagSet) {
    out->clear();
    return kMsgAsnDecodeFailed;
  }
  std::size_t added = 0;
  const LONG n = AppendMissingMembers(kAsnTagSet, input, existing, out, &added);
  if (n == 0 && added == 0) out->clear();
  return n;
}

}  // namespace vardec
