// The windowing side's loop: timer order, one-shot vs repeating, kill, posts from another
// thread in order, modal results, nested runs, and tasks delivered inside a toolkit dialog.
#include "platform/ui/qt/qt_event_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/qt/qt_application.h"
#include "platform/ui/qt/qt_dialog_service.h"
#include "platform/ui/qt/testing/qt_test_support.h"

namespace platform::ui::qt {
namespace {

using std::chrono::milliseconds;

class QtEventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(EnsureApplication()); }
};

TEST_F(QtEventLoopTest, TimersFireInOrderOfDueTime) {
  QtEventLoop loop;
  std::vector<std::string> fired;
  // Created out of order, well apart, so their order does not depend on the machine's speed.
  loop.SetTimer(milliseconds(240), TimerMode::kOneShot, [&] { fired.push_back("c"); });
  loop.SetTimer(milliseconds(20), TimerMode::kOneShot, [&] { fired.push_back("a"); });
  loop.SetTimer(milliseconds(120), TimerMode::kOneShot, [&] { fired.push_back("b"); });
  loop.SetTimer(milliseconds(360), TimerMode::kOneShot, [&] { loop.EndModal(1); });
  EXPECT_EQ(loop.RunModal(), 1);
  EXPECT_EQ(fired, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(QtEventLoopTest, RepeatingKeepsFiringUntilKilledOneShotFiresOnce) {
  QtEventLoop loop;
  int ticks = 0, ticks_at_kill = -1, once = 0;
  TimerId tick = loop.SetTimer(milliseconds(5), TimerMode::kRepeating, [&] { ++ticks; });
  TimerId one = loop.SetTimer(milliseconds(1), TimerMode::kOneShot, [&] { ++once; });
  ASSERT_NE(tick, 0u);
  ASSERT_NE(one, tick);
  // Wait for a few ticks (however long they take), then kill and keep running a while.
  TimerId watcher = 0;
  watcher = loop.SetTimer(milliseconds(5), TimerMode::kRepeating, [&] {
    if (ticks < 3) return;
    EXPECT_TRUE(loop.KillTimer(tick));
    EXPECT_TRUE(loop.KillTimer(watcher));  // its own timer, from its own callback
    ticks_at_kill = ticks;
    loop.SetTimer(milliseconds(60), TimerMode::kOneShot, [&] { loop.EndModal(2); });
  });
  EXPECT_EQ(loop.RunModal(), 2);
  EXPECT_GE(ticks_at_kill, 3);
  EXPECT_EQ(ticks, ticks_at_kill);
  EXPECT_EQ(once, 1);
  EXPECT_FALSE(loop.KillTimer(one));   // a one-shot is gone once it fired
  EXPECT_FALSE(loop.KillTimer(tick));  // already killed
}

TEST_F(QtEventLoopTest, PostsFromAnotherThreadRunInOrderOnTheLoopThread) {
  QtEventLoop loop;
  constexpr int kCount = 300;
  std::vector<int> seen;
  bool on_loop_thread = true;
  QThread* loop_thread = QThread::currentThread();
  std::shared_ptr<LoopPoster> poster = loop.Poster();
  std::thread worker([&] {
    for (int i = 0; i < kCount; ++i) {
      poster->Post([&, i] {
        on_loop_thread = on_loop_thread && QThread::currentThread() == loop_thread;
        seen.push_back(i);
      });
    }
    poster->Post([&] { loop.EndModal(IDOK); });
  });
  EXPECT_EQ(loop.RunModal(), IDOK);
  worker.join();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_TRUE(on_loop_thread);
}

TEST_F(QtEventLoopTest, SendWaitsUntilTheTaskRanOnTheLoopThread) {
  QtEventLoop loop;
  QThread* loop_thread = QThread::currentThread();
  bool sent = false, on_loop_thread = false;
  std::thread worker([&, poster = loop.Poster()] {
    sent = SendToLoop(*poster, [&] {
      on_loop_thread = QThread::currentThread() == loop_thread;
      loop.EndModal(IDOK);
    });
  });
  EXPECT_EQ(loop.RunModal(), IDOK);
  worker.join();
  EXPECT_TRUE(sent);
  EXPECT_TRUE(on_loop_thread);
}

TEST_F(QtEventLoopTest, SendToALoopThatGoesAwayReleasesTheWorker) {
  std::mutex mutex;
  std::condition_variable cv;
  bool run_ended = false, sent = true, ran = false;
  std::thread worker;
  {
    QtEventLoop loop;
    // The hand-back is sent once the run has ended: the loop is then destroyed with it queued,
    // or refuses it when it comes after the loop is gone. Either way the worker is released and
    // nothing runs. (Sent during the run's last pass, it could still be served.)
    worker = std::thread([&, poster = loop.Poster()] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return run_ended; });
      }
      sent = SendToLoop(*poster, [&] { ran = true; });
    });
    loop.Post([&] { loop.EndModal(0); });
    loop.RunModal();
    {
      std::lock_guard<std::mutex> lock(mutex);
      run_ended = true;
    }
    cv.notify_one();
  }
  worker.join();
  EXPECT_FALSE(sent);
  EXPECT_FALSE(ran);
}

TEST_F(QtEventLoopTest, NestedRunsAndTheFirstResultStands) {
  QtEventLoop loop;
  std::vector<std::string> trace;
  loop.Post([&] {
    loop.Post([&] {
      trace.push_back("in inner");
      loop.EndModal(IDNO);
      loop.EndModal(IDYES);  // ignored: the inner run already has its result
    });
    trace.push_back("inner returned " + std::to_string(loop.RunModal()));
    loop.EndModal(IDCANCEL);
  });
  EXPECT_EQ(loop.RunModal(), IDCANCEL);
  EXPECT_EQ(trace, (std::vector<std::string>{"in inner", "inner returned 7"}));

  loop.EndModal(IDABORT);  // no run active: the next one ends at once
  EXPECT_EQ(loop.RunModal(), IDABORT);
}

TEST_F(QtEventLoopTest, TasksAndTimersKeepFlowingInsideADialog) {
  QtEventLoop loop;
  int ticks_in_box = 0;
  int box_result = 0;
  loop.Post([&] {
    TimerId tick = loop.SetTimer(milliseconds(2), TimerMode::kRepeating, [&] {
      if (QApplication::activeModalWidget() != nullptr) ++ticks_in_box;
    });
    WhenMessageBoxShown([&](QMessageBox* box) {
      // A task posted while the box is up runs inside the box's own loop.
      loop.Post([&, box] {
        loop.SetTimer(milliseconds(20), TimerMode::kOneShot,
                      [box] { box->button(QMessageBox::Ok)->click(); });
      });
    });
    box_result = ShowMessageBox(nullptr, u"c", u"t", MB_OK);
    loop.KillTimer(tick);
    loop.EndModal(IDOK);
  });
  EXPECT_EQ(loop.RunModal(), IDOK);
  EXPECT_EQ(box_result, IDOK);
  EXPECT_GT(ticks_in_box, 0);
}

TEST_F(QtEventLoopTest, PosterRefusesOnceTheLoopIsGoneAndOtherThreadsAreRefused) {
  std::shared_ptr<LoopPoster> poster;
  bool ran = false;
  {
    QtEventLoop loop;
    poster = loop.Poster();
    EXPECT_TRUE(poster->Post([&] { ran = true; }));
    std::thread other([&] {
      EXPECT_EQ(loop.SetTimer(milliseconds(1), TimerMode::kOneShot, [] {}), 0u);
      EXPECT_EQ(loop.RunModal(), -1);
      EXPECT_FALSE(loop.KillTimer(1));
    });
    other.join();
  }
  EXPECT_FALSE(poster->Post([&] { ran = true; }));
  QApplication::processEvents();  // a task queued for the destroyed loop is discarded
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace platform::ui::qt
