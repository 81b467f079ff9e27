// Pieces of the dialog seam shared between its own source files.
#pragma once

#include "platform/ui/scripted_responder.h"

namespace platform::ui::internal {

// CurrentResponder: a copy of the installed scripted responder (empty when none).
DialogResponder CurrentResponder();

}  // namespace platform::ui::internal
