// The demo program's start: the application, its title and the main window until it closes.
#include <QApplication>

#include "demo/Main.h"
#include "platform/sys/file_version_note.h"

// The program's version, which the crypto module's diagnostic log names.
NODRIM_FILE_VERSION(NODRIM_VERSION_MAJOR, NODRIM_VERSION_MINOR, NODRIM_VERSION_PATCH, 0);

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  tarvelo_demo::StartApplication(&application);
  tarvelo_demo::TfrmMain window;
  window.show();
  return application.exec();
}
