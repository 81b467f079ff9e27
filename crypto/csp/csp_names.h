// The card providers the module knows by name, and the engine's provider kind (cspKind).
#pragma once

#include <string_view>

#include "platform/registry/machine_defaults.h"
#include "platform/win_types.h"

namespace vardec::csp {

// The platform's own card providers, which every machine's provider table lists.
inline constexpr std::string_view kICaCsp = platform::registry::kBuiltInICaProvider;
inline constexpr std::string_view kComfortChipCsp = platform::registry::kBuiltInComfortChipProvider;

// Kinds: 0 the system default with the system "MY", 1 and 2 the two card providers.
inline constexpr SHORT kCspDefault = 0;
inline constexpr SHORT kCspICa = 1;
inline constexpr SHORT kCspComfortChip = 2;

// CspKindOf: the kind of provider `name`, compared exactly; kCspDefault for any other name.
inline SHORT CspKindOf(std::string_view name) {
  if (name == kICaCsp) return kCspICa;
  if (name == kComfortChipCsp) return kCspComfortChip;
  return kCspDefault;
}

// CspNameOf: the name of card provider `kind`; empty for the default.
inline std::string_view CspNameOf(SHORT kind) {
  return kind == kCspICa ? kICaCsp : kind == kCspComfortChip ? kComfortChipCsp : std::string_view();
}

}  // namespace vardec::csp
