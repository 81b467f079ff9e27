// The network budget of one outside call: thread-local, since a call runs on its caller's thread
// and the front doors' lock lets one call in at a time.
#include "crypto/engine/network_deadline.h"

#include <optional>

namespace vardec {
namespace {

using Clock = std::chrono::steady_clock;

thread_local int scope_depth = 0;
thread_local std::optional<Clock::time_point> call_deadline;

}  // namespace

NetworkCallScope::NetworkCallScope() {
  if (scope_depth++ == 0) call_deadline.reset();
}

NetworkCallScope::~NetworkCallScope() {
  if (--scope_depth == 0) call_deadline.reset();
}

void StartNetworkBudgetAnew() { call_deadline.reset(); }

Clock::time_point NetworkCallDeadline() {
  if (scope_depth == 0) return Clock::now() + kNetworkDialogueDeadline;
  if (!call_deadline) call_deadline = Clock::now() + kNetworkDialogueDeadline;
  return *call_deadline;
}

NetworkBudgetPause::NetworkBudgetPause() : started_(Clock::now()) {}

NetworkBudgetPause::~NetworkBudgetPause() {
  if (call_deadline) *call_deadline += Clock::now() - started_;
}

}  // namespace vardec
