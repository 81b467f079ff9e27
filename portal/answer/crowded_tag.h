// A look over the answer's text before it is parsed, for start tags with more attributes than
// any answer has: the parser checks each attribute against every earlier one of its tag, so
// tens of thousands of them on one element hold the worker for minutes.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tarvelo {

// kMaxAttributesPerTag: the most attributes (namespace declarations included) one start tag of
// an answer may carry, and the most default values a DTD's attribute lists may give one element.
// The gateway's elements carry a handful.
inline constexpr std::size_t kMaxAttributesPerTag = 64;

// FindCrowdedTag: the offset in `xml` of the first start tag with more than `bound` attributes,
// or of the attribute-list declaration that gives one element more than `bound` default
// values; nullopt when there is none. Comments, CDATA sections, processing instructions and
// quoted values are stepped over as the parser reads them; a text the parser will refuse
// anyway may be looked at less exactly.
std::optional<std::size_t> FindCrowdedTag(std::string_view xml, std::size_t bound);

}  // namespace tarvelo
