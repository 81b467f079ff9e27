// Creating or adopting the process's widget application object.
#include "platform/ui/qt/qt_application.h"

#include <QApplication>
#include <QThread>

namespace platform::ui::qt {
namespace {

// The toolkit keeps references to argc and argv for the application's whole life.
int g_argc = 1;
char g_program_name[] = "nodrim";
char* g_argv[] = {g_program_name, nullptr};

}  // namespace

bool EnsureApplication() {
  if (QCoreApplication::instance() == nullptr) {
    // Never deleted: a library cannot know when the host is done with windows.
    new QApplication(g_argc, g_argv);
  }
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace platform::ui::qt
