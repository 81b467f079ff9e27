// The std-only loop: timer order on a manual clock, one-shot vs repeating, kill, posts from other
// threads, modal results and nested runs.
#include "platform/ui/std_event_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace platform::ui {
namespace {

using std::chrono::milliseconds;

// Runs `loop` modally until `until` has been reached on `clock`, then returns.
void RunFor(StdEventLoop& loop, milliseconds until) {
  loop.SetTimer(until, TimerMode::kOneShot, [&loop] { loop.EndModal(0); });
  loop.RunModal();
}

struct FiredAt {
  std::string name;
  milliseconds at;
  bool operator==(const FiredAt&) const = default;
};

void PrintTo(const FiredAt& f, std::ostream* os) { *os << f.name << "@" << f.at.count(); }

TEST(StdEventLoopTest, TimersFireByDueTimeThenCreation) {
  struct TimerSpec {
    const char* name;
    int interval_ms;
    TimerMode mode;
  };
  struct Case {
    const char* label;
    std::vector<TimerSpec> timers;
    int run_ms;
    std::vector<FiredAt> expected;
  };
  const Case cases[] = {
      // One-shots created out of order fire in order of their due times.
      {"one-shots", {{"c", 30, TimerMode::kOneShot}, {"a", 10, TimerMode::kOneShot},
                     {"b", 20, TimerMode::kOneShot}},
       100, {{"a", milliseconds(10)}, {"b", milliseconds(20)}, {"c", milliseconds(30)}}},
      // Equal due times: the timer created first fires first.
      {"ties", {{"made first", 20, TimerMode::kOneShot}, {"made second", 20, TimerMode::kOneShot}},
       50, {{"made first", milliseconds(20)}, {"made second", milliseconds(20)}}},
      // A repeating timer keeps its period; a one-shot at the same instant created later waits
      // for it.
      {"repeating", {{"tick", 50, TimerMode::kRepeating}, {"once", 100, TimerMode::kOneShot}},
       175, {{"tick", milliseconds(50)}, {"tick", milliseconds(100)}, {"once", milliseconds(100)},
             {"tick", milliseconds(150)}}},
      // A zero interval one-shot fires at once, before anything later.
      {"zero", {{"later", 1, TimerMode::kOneShot}, {"now", 0, TimerMode::kOneShot}},
       10, {{"now", milliseconds(0)}, {"later", milliseconds(1)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ManualLoopClock clock;
    StdEventLoop loop(&clock);
    std::vector<FiredAt> fired;
    for (const TimerSpec& t : c.timers) {
      std::string name = t.name;
      ASSERT_NE(loop.SetTimer(milliseconds(t.interval_ms), t.mode,
                              [&fired, &clock, name] { fired.push_back({name, clock.Elapsed()}); }),
                0u);
    }
    RunFor(loop, milliseconds(c.run_ms));
    EXPECT_EQ(fired, c.expected);
    EXPECT_EQ(clock.Elapsed(), milliseconds(c.run_ms));
  }
}

TEST(StdEventLoopTest, KilledTimersNeverFire) {
  ManualLoopClock clock;
  StdEventLoop loop(&clock);
  std::vector<std::string> fired;
  TimerId doomed = 0;
  // Due at the same instant as `doomed` and created before it, so it runs first and kills a
  // timer that is already due.
  loop.SetTimer(milliseconds(30), TimerMode::kOneShot, [&] {
    fired.push_back("killer");
    EXPECT_TRUE(loop.KillTimer(doomed));
  });
  doomed = loop.SetTimer(milliseconds(30), TimerMode::kOneShot, [&] { fired.push_back("doomed"); });
  // A repeating timer that kills itself from its own callback.
  TimerId self_killing = 0;
  int ticks = 0;
  self_killing = loop.SetTimer(milliseconds(10), TimerMode::kRepeating, [&] {
    fired.push_back("tick");
    if (++ticks == 2) {
      EXPECT_TRUE(loop.KillTimer(self_killing));
    }
  });
  RunFor(loop, milliseconds(100));
  EXPECT_EQ(fired, (std::vector<std::string>{"tick", "tick", "killer"}));
  EXPECT_FALSE(loop.KillTimer(doomed));        // already gone
  EXPECT_FALSE(loop.KillTimer(self_killing));  // already gone
  EXPECT_FALSE(loop.KillTimer(0));
}

TEST(StdEventLoopTest, RepeatingTimerDropsTicksMissedWhileBusy) {
  ManualLoopClock clock;
  StdEventLoop loop(&clock);
  std::vector<milliseconds> ticks;
  loop.SetTimer(milliseconds(50), TimerMode::kRepeating, [&] { ticks.push_back(clock.Elapsed()); });
  // The thread is busy for 175 ms from t=60: the ticks due at 100, 150 and 200 collapse into one.
  loop.SetTimer(milliseconds(60), TimerMode::kOneShot, [&] { clock.Advance(milliseconds(175)); });
  RunFor(loop, milliseconds(300));
  EXPECT_EQ(ticks, (std::vector<milliseconds>{milliseconds(50), milliseconds(235), milliseconds(285)}));
}

TEST(StdEventLoopTest, PostsFromAnotherThreadRunInOrderOnTheLoopThread) {
  StdEventLoop loop;
  const std::thread::id loop_thread = std::this_thread::get_id();
  constexpr int kCount = 500;
  std::vector<int> seen;
  bool all_on_loop_thread = true;
  std::shared_ptr<LoopPoster> poster = loop.Poster();
  std::thread worker([&] {
    for (int i = 0; i < kCount; ++i) {
      ASSERT_TRUE(poster->Post([&, i] {
        all_on_loop_thread = all_on_loop_thread && std::this_thread::get_id() == loop_thread;
        seen.push_back(i);
      }));
    }
    ASSERT_TRUE(poster->Post([&] { loop.EndModal(7); }));
  });
  EXPECT_EQ(loop.RunModal(), 7);
  worker.join();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_TRUE(all_on_loop_thread);
}

TEST(StdEventLoopTest, PosterRefusesOnceTheLoopIsGone) {
  std::shared_ptr<LoopPoster> poster;
  bool ran = false;
  {
    StdEventLoop loop;
    poster = loop.Poster();
    EXPECT_TRUE(poster->Post([&] { ran = true; }));  // queued, never run: the loop goes first
  }
  EXPECT_FALSE(poster->Post([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(StdEventLoopTest, SendWaitsUntilTheTaskRanOnTheLoopThread) {
  StdEventLoop loop;
  const std::thread::id loop_thread = std::this_thread::get_id();
  std::vector<std::string> log;  // written only on the loop thread
  std::vector<bool> sent;
  std::thread worker([&, poster = loop.Poster()] {
    for (const char* line : {"first", "second", "third"}) {
      sent.push_back(SendToLoop(*poster, [&, line] {
        EXPECT_EQ(std::this_thread::get_id(), loop_thread);
        log.push_back(line);
      }));
      // The hand-back has run by now: its effect is visible to the worker.
      EXPECT_EQ(log.back(), line);
    }
    SendToLoop(*poster, [&] { loop.EndModal(IDOK); });
  });
  EXPECT_EQ(loop.RunModal(), IDOK);
  worker.join();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(sent, (std::vector<bool>{true, true, true}));
}

TEST(StdEventLoopTest, SendToALoopThatGoesAwayReleasesTheWorker) {
  std::mutex mutex;
  std::condition_variable cv;
  bool worker_sending = false;
  bool ran = false;
  bool sent = true;
  std::thread worker;
  {
    StdEventLoop loop;
    // The run ends without serving the hand-back, whether or not it is queued yet; the loop is
    // then destroyed with it queued, or refuses it afterwards. Either way the worker is released.
    // Posted first, so the hand-back can only queue behind it.
    loop.Post([&] {
      std::unique_lock<std::mutex> lock(mutex);
      cv.wait(lock, [&] { return worker_sending; });
      loop.EndModal(0);
    });
    worker = std::thread([&, poster = loop.Poster()] {
      {
        std::lock_guard<std::mutex> lock(mutex);
        worker_sending = true;
      }
      cv.notify_one();
      sent = SendToLoop(*poster, [&] { ran = true; });
    });
    loop.RunModal();
  }
  worker.join();
  EXPECT_FALSE(sent);
  EXPECT_FALSE(ran);
}

TEST(StdEventLoopTest, NestedRunsEndInnermostFirst) {
  ManualLoopClock clock;
  StdEventLoop loop(&clock);
  std::vector<std::string> trace;
  loop.Post([&] {
    trace.push_back("outer task");
    // A timer of the outer run keeps firing inside the inner run.
    loop.SetTimer(milliseconds(10), TimerMode::kOneShot, [&] {
      trace.push_back("timer in inner");
      loop.EndModal(IDNO);
      loop.EndModal(IDYES);  // the first result stands
    });
    trace.push_back("inner returned " + std::to_string(loop.RunModal()));
    loop.EndModal(IDOK);
  });
  EXPECT_EQ(loop.RunModal(), IDOK);
  EXPECT_EQ(trace, (std::vector<std::string>{"outer task", "timer in inner",
                                             "inner returned " + std::to_string(IDNO)}));
}

TEST(StdEventLoopTest, EndModalBeforeRunEndsTheNextRunAtOnce) {
  StdEventLoop loop;
  loop.EndModal(IDCANCEL);
  EXPECT_EQ(loop.RunModal(), IDCANCEL);
  // Consumed: the next run waits for its own end.
  loop.Post([&] { loop.EndModal(IDOK); });
  EXPECT_EQ(loop.RunModal(), IDOK);
}

TEST(StdEventLoopTest, LoopThreadOnlyCallsFailElsewhere) {
  StdEventLoop loop;
  TimerId timer = 0;
  INT_PTR run = 0;
  bool killed = true;
  std::thread other([&] {
    timer = loop.SetTimer(milliseconds(1), TimerMode::kOneShot, [] {});
    run = loop.RunModal();
    killed = loop.KillTimer(1);
    loop.EndModal(5);  // ignored
  });
  other.join();
  EXPECT_EQ(timer, 0u);
  EXPECT_EQ(run, -1);
  EXPECT_FALSE(killed);
  loop.Post([&] { loop.EndModal(9); });
  EXPECT_EQ(loop.RunModal(), 9);  // not 5
}

TEST(StdEventLoopTest, RealClockTimersAndPostsMix) {
  // The real clock: no timing is asserted, only that the run ends through its timers.
  StdEventLoop loop;
  int ticks = 0;
  loop.SetTimer(milliseconds(1), TimerMode::kRepeating, [&] {
    if (++ticks == 3) loop.Post([&] { loop.EndModal(ticks); });
  });
  EXPECT_EQ(loop.RunModal(), 3);
}

}  // namespace
}  // namespace platform::ui
