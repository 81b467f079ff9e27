// The whole road through the platform library: it finds its windowing side beside itself, makes
// the application object, shows a real message box and runs the toolkit's loop; without a
// display the windowing side is not even loaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <thread>

#include "platform/sys/module_path.h"
#include "platform/ui/display.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/testing/qt_test_support.h"
#include "platform/ui/qt_side_abi.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/std_event_loop.h"
#include "platform/ui/ui_library.h"
#include "tests/support/scoped_env.h"

namespace platform::ui {
namespace {

// Where the platform library keeps its windowing side: beside itself.
std::string QtSidePath() {
  return (platform::ModuleDir(reinterpret_cast<const void*>(&MessageBoxW)) / kPlatformQtLibrary).string();
}

bool QtSideLoaded() {
  void* handle = ::dlopen(QtSidePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

TEST(QtLoadTest, MessageBoxIsShownAndAnswered) {
  // The first request for windows loads the windowing side, which makes the application
  // object; the click is then scheduled to run inside the box's own loop.
  std::unique_ptr<EventLoop> loop = CreateEventLoop();
  ASSERT_TRUE(QtSideLoaded());
  ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
  qt::WhenMessageBoxShown([](QMessageBox* box) {
    EXPECT_EQ(box->text(), QString::fromUtf8("Nebylo možné otevřít soubor."));
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(MessageBoxW(nullptr, u"Nebylo možné otevřít soubor.", u"Vardec", MB_YESNO), IDNO);
}

TEST(QtLoadTest, WindowsAreAvailableOnlyOnTheApplicationsThread) {
  EXPECT_TRUE(WindowsAvailable());
  ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
  bool elsewhere = true;
  std::thread other([&] {
    elsewhere = WindowsAvailable();
    EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", MB_OK), 0);
    // A loop for another thread is the std-only kind.
    std::unique_ptr<EventLoop> loop = CreateEventLoop();
    EXPECT_NE(dynamic_cast<StdEventLoop*>(loop.get()), nullptr);
  });
  other.join();
  EXPECT_FALSE(elsewhere);
}

TEST(QtLoadTest, DefaultLoopIsTheToolkitsLoop) {
  std::unique_ptr<EventLoop> loop = CreateEventLoop();
  ASSERT_EQ(dynamic_cast<StdEventLoop*>(loop.get()), nullptr);
  // Toolkit events are delivered while our loop runs, and posts from a worker arrive.
  bool toolkit_event = false;
  QTimer::singleShot(0, [&] { toolkit_event = true; });
  std::thread worker([poster = loop->Poster(), &loop] {
    poster->Post([&loop] { loop->EndModal(IDRETRY); });
  });
  EXPECT_EQ(loop->RunModal(), IDRETRY);
  worker.join();
  EXPECT_TRUE(toolkit_event);
}

TEST(QtLoadTest, ScriptedResponderStillAnswersFirst) {
  const bool loaded_before = QtSideLoaded();
  ScriptedDialogs dialogs;
  dialogs.QueueResult(IDIGNORE);
  EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", MB_ABORTRETRYIGNORE), IDIGNORE);
  if (!loaded_before) {
    EXPECT_FALSE(QtSideLoaded());  // nothing needed windows
  }
}

TEST(QtLoadTest, WithoutADisplayTheWindowingSideIsNotLoaded) {
  testing_support::ScopedEnv env;
  env.NoDisplay();
  EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", MB_OK), 0);
  EXPECT_FALSE(WindowsAvailable());
  std::unique_ptr<EventLoop> loop = CreateEventLoop();
  EXPECT_NE(dynamic_cast<StdEventLoop*>(loop.get()), nullptr);
  if (QCoreApplication::instance() == nullptr) {
    EXPECT_FALSE(QtSideLoaded());  // a fresh process: nothing loaded it
  }
}

}  // namespace
}  // namespace platform::ui
