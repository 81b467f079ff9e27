// The windowing side under a host program's own application object: a widget application is
// used as it is; a non-widget one, or another thread, means no windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

#include <thread>

#include "platform/ui/qt/qt_application.h"

namespace platform::ui::qt {
namespace {

int g_argc = 1;
char g_name[] = "host";
char* g_argv[] = {g_name, nullptr};

TEST(QtHostApplicationTest, HostsWidgetApplicationIsUsed) {
  QApplication host(g_argc, g_argv);
  EXPECT_TRUE(EnsureApplication());
  EXPECT_EQ(QCoreApplication::instance(), &host);
  // Another thread of the host cannot show widgets.
  bool elsewhere = true;
  std::thread other([&] { elsewhere = EnsureApplication(); });
  other.join();
  EXPECT_FALSE(elsewhere);
}

TEST(QtHostApplicationTest, HostWithoutWidgetsMeansNoWindows) {
  QCoreApplication host(g_argc, g_argv);
  EXPECT_FALSE(EnsureApplication());
  EXPECT_EQ(QCoreApplication::instance(), &host);  // not replaced
}

}  // namespace
}  // namespace platform::ui::qt
