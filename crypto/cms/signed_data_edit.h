// Edits of a signed message on its original bytes: an element replaced or added, every other
// byte kept, and only the length octets of the elements around it fixed. The ground for
// adding signers, time stamps and validation data to a message that exists.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "crypto/cms/signed_message.h"

namespace vardec::cms {

// The elements of SignedData that an edit may replace or add, in their encoded order.
enum class TopLevel { kDigestAlgorithms, kEncapContentInfo, kCertificates, kCrls, kSignerInfos };

struct TopLevelEdit {
  TopLevel which;
  // The whole new element (SET, SEQUENCE, or the [0] / [1] of certificates and crls); empty
  // removes certificates or crls.
  Bytes element;
};

// EditTopLevel: `message` with each element of `edits` put in place of the one it names, or
// added where SignedData has it when the message has none. False, *out empty, when two edits
// name one element, an element has the wrong identifier octet, a required element would be
// removed, or memory runs out.
bool EditTopLevel(const SignedMessage& message, std::span<const TopLevelEdit> edits,
                  std::vector<BYTE>* out);

// ReplaceUnsignedAttrs: `message` with signer i's unsignedAttrs replaced by `element` (a whole
// [1] element), added after its signature when it has none, or removed when `element` is
// empty. False when there is no signer i, `element` is not a [1] element, or the signer has
// bytes after its signature that are not unsigned attributes.
bool ReplaceUnsignedAttrs(const SignedMessage& message, std::size_t i, Bytes element,
                          std::vector<BYTE>* out);
// ReplaceUnsignedAttrList: as ReplaceUnsignedAttrs with the [1] made of `attributes` (whole
// Attribute elements) in the given order; none removes the element.
bool ReplaceUnsignedAttrList(const SignedMessage& message, std::size_t i,
                             std::span<const std::vector<BYTE>> attributes, std::vector<BYTE>* out);

// AddSignerInfos: `message` with `signer_infos` (whole SignerInfo elements) after its own
// SignerInfos, whose bytes stay in front as they were, and with the edits `also` (which may
// not name signerInfos) made in the same pass. False as EditTopLevel, or for an element that
// is not a SEQUENCE.
bool AddSignerInfos(const SignedMessage& message, std::span<const std::vector<BYTE>> signer_infos,
                    std::span<const TopLevelEdit> also, std::vector<BYTE>* out);

}  // namespace vardec::cms
