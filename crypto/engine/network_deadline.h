// How long one network dialogue of an operation (a mail, a time-stamp exchange) may take as a
// whole. Every front door holds the process-wide lock for its whole call, so this is also the
// longest a slow peer keeps every other thread's call of the module waiting.
#pragma once

#include <chrono>

namespace vardec {

// kNetworkDialogueDeadline: the whole dialogue, each step's own time-out still bounding that
// step. A call that starts just after a slow one is let in well within a minute, and a peer
// that is 25 s late at every step is cut off during its second step, not at its edge.
inline constexpr std::chrono::milliseconds kNetworkDialogueDeadline{std::chrono::seconds(45)};

}  // namespace vardec
