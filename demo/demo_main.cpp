// The demo program's start: the application, its title and the main window until it closes.
#include <QApplication>

#include "demo/Main.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  tarvelo_demo::StartApplication(&application);
  tarvelo_demo::TfrmMain window;
  window.show();
  return application.exec();
}
