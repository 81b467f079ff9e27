// Removing certificates from a card's containers; the keys stay on the card.
#pragma once

#include <string_view>

#include "platform/win_types.h"

class CCryptoContext;

namespace vardec::csp {

// DeleteCerts: removes the certificates (keeping the keys) of the containers of card provider
// `provider` whose names contain `filter` ("*" every one); their count in *deleted. 0, 5005,
// 5000, 5003, 12, 28, 1, 2, or the re-selection's number.
LONG DeleteCerts(CCryptoContext& engine, std::u16string_view provider, std::u16string_view filter,
                 INT* deleted);

}  // namespace vardec::csp
