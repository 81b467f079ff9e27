// The network budget of a call: one deadline for every network step inside the outermost
// scope, started by the first step, shared by nested scopes, started anew on request, and
// moved on by the time a pause (a user's dialogue) takes.
#include "crypto/engine/network_deadline.h"

#include <gtest/gtest.h>

#include <thread>

namespace vardec {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void Pass(milliseconds time) { std::this_thread::sleep_for(time); }

TEST(NetworkBudget, OneCallOneDeadlineFromItsFirstStep) {
  // Outside a call each step has a budget of its own, from when it asks.
  const Clock::time_point alone = NetworkCallDeadline();
  Pass(milliseconds(20));
  EXPECT_GT(NetworkCallDeadline(), alone);

  Clock::time_point first;
  {
    const NetworkCallScope call;
    Pass(milliseconds(20));
    const Clock::time_point before = Clock::now();
    first = NetworkCallDeadline();
    // The budget starts with the first step, not with the call.
    EXPECT_GE(first, before + kNetworkDialogueDeadline);
    Pass(milliseconds(20));
    EXPECT_EQ(NetworkCallDeadline(), first) << "a later step draws from the same budget";
    {
      const NetworkCallScope inner;  // a door inside the call's door, an exchange of it
      EXPECT_EQ(NetworkCallDeadline(), first);
    }
    EXPECT_EQ(NetworkCallDeadline(), first) << "the inner scope leaves the budget running";
    {
      const NetworkBudgetPause user;
      Pass(milliseconds(50));
    }
    const Clock::time_point paused = NetworkCallDeadline();
    EXPECT_GE(paused - first, milliseconds(50)) << "the pause is not counted";
    StartNetworkBudgetAnew();
    Pass(milliseconds(20));
    EXPECT_GT(NetworkCallDeadline(), paused) << "the next operation's budget";
  }
  {
    const NetworkCallScope next_call;
    EXPECT_GT(NetworkCallDeadline(), first + milliseconds(50)) << "each call its own";
  }
}

}  // namespace
}  // namespace vardec
