// The edits: each is a list of replacements at offsets of the original bytes plus the chain of
// elements that enclose them; Splice rewrites those elements' length octets and copies the
// rest unchanged.
#include "crypto/cms/signed_data_edit.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <new>

#include "asn1/der_builder.h"
#include "asn1/der_length.h"

namespace vardec::cms {
namespace {

// Replacement: the original octets [begin, end) give way to `bytes`.
struct Replacement {
  std::size_t begin;
  std::size_t end;
  Bytes bytes;
};

// Enclosing: an element around the replacements, by the offsets of its length octets and of
// the end of its contents.
struct Enclosing {
  std::size_t lengthBegin;
  std::size_t contentBegin;
  std::size_t contentEnd;
  bool indefinite;
};

Enclosing EnclosingOf(const CAsn& element, const CAsnLength& header, const BYTE* base) {
  return {static_cast<std::size_t>(header.data - base),
          static_cast<std::size_t>(header.data + header.length - base),
          static_cast<std::size_t>(element.ContentEnd() - base), header.indefinite};
}

// Splice: `original` with `replacements` (inside the innermost of `enclosing`, which runs from
// the outermost element inwards) applied and the definite lengths of `enclosing` rewritten.
bool Splice(Bytes original, std::vector<Enclosing> enclosing, std::vector<Replacement> replacements,
            std::vector<BYTE>* out) {
  out->clear();
  std::deque<std::vector<BYTE>> lengths;  // stable storage for the new length octets
  try {
    for (auto e = enclosing.rbegin(); e != enclosing.rend(); ++e) {
      if (e->indefinite) continue;  // 00 00 ends it whatever its contents
      std::int64_t delta = 0;
      for (const Replacement& r : replacements) {
        if (r.begin >= e->contentBegin && r.end <= e->contentEnd) {
          delta += static_cast<std::int64_t>(r.bytes.size()) -
                   static_cast<std::int64_t>(r.end - r.begin);
        }
      }
      const std::int64_t length =
          static_cast<std::int64_t>(e->contentEnd - e->contentBegin) + delta;
      if (length < 0) return false;
      lengths.emplace_back();
      asn1::AppendDerLength(&lengths.back(), static_cast<std::uint64_t>(length),
                            asn1::DerLengthForm::kShortest);
      replacements.push_back({e->lengthBegin, e->contentBegin, lengths.back()});
    }
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
    std::uint64_t size = original.size();
    for (const Replacement& r : replacements) size += r.bytes.size() - (r.end - r.begin);
    out->reserve(size);
    std::size_t at = 0;
    for (const Replacement& r : replacements) {
      if (r.begin < at || r.end > original.size()) {
        out->clear();
        return false;  // overlapping edits
      }
      out->insert(out->end(), original.begin() + at, original.begin() + r.begin);
      out->insert(out->end(), r.bytes.begin(), r.bytes.end());
      at = r.end;
    }
    out->insert(out->end(), original.begin() + at, original.end());
  } catch (const std::bad_alloc&) {
    out->clear();
    return false;
  }
  return true;
}

// SignedDataChain: ContentInfo, its [0] and SignedData, outermost first.
std::vector<Enclosing> SignedDataChain(const SignedMessage& message) {
  const BYTE* base = message.bytes().data();
  const auto& ci = message.parsed();
  const CAsnSignedData& sd = message.signedData();
  return {EnclosingOf(ci, ci.header, base), EnclosingOf(ci.content, ci.content.header, base),
          EnclosingOf(sd, sd.header, base)};
}

std::size_t EndOf(const CAsn& element, const BYTE* base) {
  return static_cast<std::size_t>(element.data + element.length - base);
}

// Place: where element `which` stands, or the empty range where it would go.
void Place(const SignedMessage& message, TopLevel which, std::size_t* begin, std::size_t* end) {
  const BYTE* base = message.bytes().data();
  const CAsnSignedData& sd = message.signedData();
  const CAsn* present = nullptr;
  std::size_t after = EndOf(sd.encapContentInfo, base);  // where an absent one goes
  switch (which) {
    case TopLevel::kDigestAlgorithms:
      present = &sd.digestAlgorithms;
      break;
    case TopLevel::kEncapContentInfo:
      present = &sd.encapContentInfo;
      break;
    case TopLevel::kCertificates:
      present = &sd.certificates;
      break;
    case TopLevel::kCrls:
      present = &sd.crls;
      if (sd.certificates.data) after = EndOf(sd.certificates, base);
      break;
    case TopLevel::kSignerInfos:
      present = &sd.signerInfos;
      if (sd.certificates.data) after = EndOf(sd.certificates, base);
      if (sd.crls.data) after = EndOf(sd.crls, base);
      break;
  }
  if (present->data) {
    *begin = static_cast<std::size_t>(present->data - base);
    *end = EndOf(*present, base);
  } else {
    *begin = *end = after;
  }
}

BYTE TagOf(TopLevel which) {
  switch (which) {
    case TopLevel::kDigestAlgorithms:
    case TopLevel::kSignerInfos:
      return kAsnTagSet;
    case TopLevel::kEncapContentInfo:
      return kAsnTagSequence;
    case TopLevel::kCertificates:
      return AsnContextTag(0);
    case TopLevel::kCrls:
      return AsnContextTag(1);
  }
  return 0;
}

// TopLevelReplacements: the replacements of `edits` in element order; false for an edit the
// EditTopLevel contract refuses.
bool TopLevelReplacements(const SignedMessage& message, std::span<const TopLevelEdit> edits,
                          std::vector<Replacement>* replacements) {
  std::vector<TopLevelEdit> sorted(edits.begin(), edits.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TopLevelEdit& a, const TopLevelEdit& b) { return a.which < b.which; });
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    const TopLevelEdit& e = sorted[k];
    if (k > 0 && sorted[k - 1].which == e.which) return false;
    const bool optional = e.which == TopLevel::kCertificates || e.which == TopLevel::kCrls;
    if (e.element.empty() ? !optional : e.element[0] != TagOf(e.which)) return false;
    std::size_t begin = 0, end = 0;
    Place(message, e.which, &begin, &end);
    replacements->push_back({begin, end, e.element});
  }
  return true;
}

}  // namespace

bool EditTopLevel(const SignedMessage& message, std::span<const TopLevelEdit> edits,
                  std::vector<BYTE>* out) {
  out->clear();
  std::vector<Replacement> replacements;
  if (!TopLevelReplacements(message, edits, &replacements)) return false;
  return Splice(message.bytes(), SignedDataChain(message), std::move(replacements), out);
}

bool ReplaceUnsignedAttrs(const SignedMessage& message, std::size_t i, Bytes element,
                          std::vector<BYTE>* out) {
  out->clear();
  const auto& infos = message.signedData().signerInfos;
  if (i >= infos.elements.size()) return false;
  if (!element.empty() && element[0] != AsnContextTag(1)) return false;
  const CAsnSignerInfo& si = infos.elements[i];
  const BYTE* base = message.bytes().data();
  std::size_t begin = 0, end = 0;
  if (si.unsignedAttrs.data) {
    begin = static_cast<std::size_t>(si.unsignedAttrs.data - base);
    end = EndOf(si.unsignedAttrs, base);
  } else {
    if (!si.signature.data || si.signature.data + si.signature.length != si.ContentEnd()) {
      return false;  // something unreadable follows the signature
    }
    begin = end = static_cast<std::size_t>(si.ContentEnd() - base);
  }
  std::vector<Enclosing> chain = SignedDataChain(message);
  chain.push_back(EnclosingOf(infos, infos.header, base));
  chain.push_back(EnclosingOf(si, si.header, base));
  return Splice(message.bytes(), std::move(chain), {{begin, end, element}}, out);
}

bool ReplaceUnsignedAttrList(const SignedMessage& message, std::size_t i,
                             std::span<const std::vector<BYTE>> attributes,
                             std::vector<BYTE>* out) {
  std::vector<BYTE> element;
  if (!attributes.empty()) {
    // Kept in the given order: unsigned attributes are not signed, and readers of CAdES data
    // take them in the order they were added.
    element = asn1::Encode([&](asn1::DerBuilder& b) {
      b.Add(AsnContextTag(1), [&](asn1::DerBuilder& set) {
        for (const std::vector<BYTE>& a : attributes) set.AddEncoded(a);
      });
    });
    if (element.empty()) {
      out->clear();
      return false;
    }
  }
  return ReplaceUnsignedAttrs(message, i, element, out);
}

bool AddSignerInfos(const SignedMessage& message, std::span<const std::vector<BYTE>> signer_infos,
                    std::span<const TopLevelEdit> also, std::vector<BYTE>* out) {
  out->clear();
  const auto& infos = message.signedData().signerInfos;
  for (const TopLevelEdit& e : also) {
    if (e.which == TopLevel::kSignerInfos) return false;
  }
  std::vector<BYTE> added;
  for (const std::vector<BYTE>& si : signer_infos) {
    if (si.empty() || si[0] != kAsnTagSequence) return false;
    added.insert(added.end(), si.begin(), si.end());
  }
  std::vector<Replacement> replacements;
  if (!TopLevelReplacements(message, also, &replacements)) return false;
  std::vector<Enclosing> chain = SignedDataChain(message);
  std::vector<BYTE> set;
  if (infos.data) {
    // Into the SET as it stands: its own SignerInfos and its header's form stay.
    const BYTE* base = message.bytes().data();
    chain.push_back(EnclosingOf(infos, infos.header, base));
    const std::size_t at = static_cast<std::size_t>(infos.ContentEnd() - base);
    replacements.push_back({at, at, added});
  } else {
    set = asn1::Encode([&](asn1::DerBuilder& b) {
      b.Add(kAsnTagSet, [&](asn1::DerBuilder& s) { s.AddEncoded(added); });
    });
    std::size_t begin = 0, end = 0;
    Place(message, TopLevel::kSignerInfos, &begin, &end);
    replacements.push_back({begin, end, set});
  }
  return Splice(message.bytes(), std::move(chain), std::move(replacements), out);
}

}  // namespace vardec::cms
