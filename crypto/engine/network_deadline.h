// How long the network dialogues of one outside call (mails, time-stamp exchanges with their
// retries, the name lookups of each) may take together. Every front door holds the
// process-wide lock for its whole call, so this is also the longest a slow peer keeps every
// other thread's call of the module waiting, however many exchanges the call makes.
#pragma once

#include <chrono>

namespace vardec {

// kNetworkDialogueDeadline: the network time of one call, each step's own time-out still
// bounding that step. A call that starts just after a slow one is let in well within a minute,
// and a peer that is 25 s late at every step is cut off during its second step, not at its edge.
inline constexpr std::chrono::milliseconds kNetworkDialogueDeadline{std::chrono::seconds(45)};

// NetworkCallScope: one outside call's network budget on this thread, held by every front door
// (a door inside another shares the outer door's budget). The budget starts with the call's
// first network step and ends with the outermost scope.
class NetworkCallScope {
 public:
  NetworkCallScope();
  ~NetworkCallScope();
  NetworkCallScope(const NetworkCallScope&) = delete;
  NetworkCallScope& operator=(const NetworkCallScope&) = delete;
};

// StartNetworkBudgetAnew: the current call's next network step starts a budget of its own, as
// when the call does several operations of their own one after another (the files of a list
// signed one by one). Outside every NetworkCallScope it changes nothing.
void StartNetworkBudgetAnew();

// NetworkCallDeadline: when the current call's network time ends: kNetworkDialogueDeadline
// after its first network step (this call starts the budget when none runs yet). Outside every
// NetworkCallScope each call gets a budget of its own, from now.
std::chrono::steady_clock::time_point NetworkCallDeadline();

// NetworkBudgetPause: the time of its scope (a user answering a dialogue between two attempts)
// is not counted against the running budget.
class NetworkBudgetPause {
 public:
  NetworkBudgetPause();
  ~NetworkBudgetPause();
  NetworkBudgetPause(const NetworkBudgetPause&) = delete;
  NetworkBudgetPause& operator=(const NetworkBudgetPause&) = delete;

 private:
  std::chrono::steady_clock::time_point started_;
};

}  // namespace vardec
