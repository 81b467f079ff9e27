// The trust anchors the HTTP client hands to TLS: the "ROOT" store as PEM text.
#pragma once

#include <string>

namespace platform::net {

// RootAnchorsPem: every certificate of the "ROOT" store (as the store shows it now) as PEM
// text, one after the other; empty when the store holds none or cannot be opened.
std::string RootAnchorsPem();

}  // namespace platform::net
