// The demo program's start: the application, its title and the main window until it closes.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "demo/Main.h"
#include "platform/sys/file_version_note.h"

// The program's version, which the crypto module's diagnostic log names.
NODRIM_FILE_VERSION(NODRIM_VERSION_MAJOR, NODRIM_VERSION_MINOR, NODRIM_VERSION_PATCH, 0);

int main(int argc, char** argv) {
  // Asked for its usage, the program answers without opening a window.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(
        "usage: Tarvelo_Demo\n"
        "Opens the demo's main window (it needs a display) to send one filing by hand through\n"
        "the portal library. scripts/demo runs it against a local test gateway; scripts/demo\n"
        "--smoke does the same without a display.\n",
        stdout);
    return 0;
  }
  QApplication application(argc, argv);
  tarvelo_demo::StartApplication(&application);
  tarvelo_demo::TfrmMain window;
  window.show();
  return application.exec();
}
