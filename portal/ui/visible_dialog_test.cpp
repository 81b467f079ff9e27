// The visible exchange end to end under Qt's offscreen platform: the built portal module, called
// through its exported function, opens its window, runs the checks only after the window's
// first paint, refuses a close while the exchange runs, and closes as the timing rules say.
// Screenshots of the open dialog are written beside the test and their paths printed.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/text/code_page.h"
#include "portal/interface/ITVLDLL.h"
#include "portal/testing/portal_test_support.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace tarvelo::testing {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "tarvelo_visible_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

DllTVL_RunFn* RunExport() {
  static void* module = ::dlopen(BuiltModule("libTarvelo.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  return module ? reinterpret_cast<DllTVL_RunFn*>(::dlsym(module, "DllTVL_Run")) : nullptr;
}

// Watches the dialog's window: its first paint (with the log as it was then), a screenshot
// after `shot_after_ms`, and whether a close request then left it open.
class DialogWatcher final : public QObject {
 public:
  DialogWatcher(std::filesystem::path log, std::filesystem::path png, int shot_after_ms)
      : log_(std::move(log)), png_(std::move(png)), shot_after_ms_(shot_after_ms) {
    App().installEventFilter(this);
  }
  ~DialogWatcher() override { App().removeEventFilter(this); }

  bool painted = false;
  std::string log_at_first_paint;
  bool shot_saved = false;
  bool still_open_after_close_request = false;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(object);
    if (event->type() == QEvent::Paint && widget != nullptr && widget->isWindow() &&
        widget->windowTitle() == QString::fromUtf8("Komunikace s Tarvelo") && !painted) {
      painted = true;
      log_at_first_paint = testing_support::ReadFileText(log_);
      QPointer<QWidget> window(widget);
      // Queued before the dialog's own start message, so it runs first.
      QTimer::singleShot(shot_after_ms_, [this, window] {
        if (window == nullptr) return;
        shot_saved = window->grab().save(QString::fromStdString(png_.string()), "PNG");
        std::cout << "screenshot: " << png_.string() << std::endl;
        window->close();
        still_open_after_close_request = window != nullptr && window->isVisible();
      });
    }
    return false;
  }

 private:
  std::filesystem::path log_;
  std::filesystem::path png_;
  int shot_after_ms_;
};

class VisibleDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_NE(RunExport(), nullptr) << ::dlerror();
    log_folder_ = state_.root() / "logs" / "Tarvelo_Log";
    std::filesystem::create_directories(log_folder_);
    file_ = state_.root() / "vstup.xml";
    ASSERT_TRUE(testing_support::WriteFileBytes(file_, "<a/>"));
  }

  HRESULT Run(std::u16string_view zp, std::u16string_view data_in, CallStrings& out) {
    platform::Bstr zp_b(zp), sluzba(u"vyu"), data(data_in);
    return RunExport()(zp_b.get(), out.cert_sn.slot(), out.cert_idn.slot(), sluzba.get(),
                       data.get(), 0, software_.rec(), &out.id_podani, out.chyba.slot(),
                       out.varovani.slot(), out.data_out.slot(), out.internal_warning.slot(),
                       out.xml_vyzva.slot(), out.xml_odpoved.slot());
  }

  testing_support::ScopedUserState state_;
  SoftwareInfo software_;
  std::filesystem::path log_folder_;
  std::filesystem::path file_;
};

TEST_F(VisibleDialogTest, ChecksRunAfterTheFirstPaintAndAFailedCheckCloses) {
  DialogWatcher watcher(log_folder_ / "TvlDll.log",
                        std::filesystem::current_path() / "tarvelo_dialog_opened.png", 0);
  CallStrings out;
  EXPECT_EQ(Run(u"nikdo", u"", out), S_FALSE);
  EXPECT_EQ(platform::text::Utf16ToUtf8(out.chyba.view()), "-1001");
  EXPECT_EQ(platform::text::Utf16ToUtf8(out.data_out.view()), "Neznámá zkratka ZP - \"NIKDO\"");
  EXPECT_TRUE(watcher.painted) << "the window was shown";
  EXPECT_EQ(watcher.log_at_first_paint, "") << "nothing ran before the first paint";
  EXPECT_TRUE(watcher.shot_saved);
  EXPECT_NE(testing_support::ReadFileText(log_folder_ / "TvlDll.log").find("ERROR !!! -1001"),
            std::string::npos);
}

// Every check passes (a crypto module stand-in is registered); the worker's post finds nobody
// listening and fails with -1011, which closes the dialog 2000 ms later, never earlier. A close
// request while it runs is refused.
TEST_F(VisibleDialogTest, RunningExchangeRefusesCloseAndClosesTwoSecondsAfterItsOutcome) {
  ASSERT_TRUE(RegisterModule(BuiltModule("libpalvex_double50.so")));
  ::setenv("TARVELO_GATEWAY_HOST_PILOT", "127.0.0.1:9", 1);
  DialogWatcher watcher(log_folder_ / "TvlDll.log",
                        std::filesystem::current_path() / "tarvelo_dialog_running.png", 1000);
  CallStrings out;
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_EQ(Run(u"PILOT", platform::text::Utf8ToUtf16(file_.string()), out), S_FALSE);
  EXPECT_GE(elapsed.elapsed(), 2000) << "the dialog closes 2000 ms after the outcome";
  ::unsetenv("TARVELO_GATEWAY_HOST_PILOT");
  EXPECT_EQ(platform::text::Utf16ToUtf8(out.chyba.view()), "-1011");
  EXPECT_TRUE(watcher.shot_saved);
  EXPECT_TRUE(watcher.still_open_after_close_request);
}

}  // namespace
}  // namespace tarvelo::testing
