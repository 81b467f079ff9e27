// Merging the element lists of two signed messages: the SET OF SignerInfo of a message being
// written into an existing one, and the same union for the other lists of SignedData.
#pragma once

#include <span>
#include <vector>

#include "platform/win_types.h"

namespace vardec {

// MergeSignerInfoSets: the SET OF SignerInfo `existing` (the output file's, whole element)
// followed by the members of `input` (the message's, whole element) that are not byte for byte
// one of `existing`'s, in their order and without re-sorting. 0 with *out that SET when a
// member was added; 0 with *out empty when none was; 32 when a set cannot be read (*out empty);
// 2 for memory. The inputs are only read.
LONG MergeSignerInfoSets(std::span<const BYTE> input, std::span<const BYTE> existing,
                         std::vector<BYTE>* out);

// AppendMissingMembers: as MergeSignerInfoSets for any constructed element (SET, or the [0] and
// [1] of certificates and crls): `existing`'s members, then `input`'s missing ones, under the
// identifier octet `tag`. Either may be empty (an absent element); both empty give an empty
// *out. 0; 32 for an element that cannot be read; 2 for memory. *added counts the members taken
// from `input`.
LONG AppendMissingMembers(BYTE tag, std::span<const BYTE> input, std::span<const BYTE> existing,
                          std::vector<BYTE>* out, std::size_t* added);

}  // namespace vardec
