// Creating or adopting the process's widget application object.
#include "platform/ui/qt/qt_application.h"

#include <QApplication>
#include <QThread>

#include "platform/ui/qt/qt_translations.h"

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
    auto* app = new QApplication(g_argc, g_argv);
    // A host's own application keeps the texts its program chose.
    InstallCzechQtTexts(app);
  }
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace platform::ui::qt
