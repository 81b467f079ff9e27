// Opening a listed file for the user in the desktop's default application for its type.
#pragma once

#include <QString>

class QWidget;

namespace vardec::ui {

// OpenWithDesktop: opens the file `path` with the program the desktop associates with its type
// (xdg-open), showing the busy pointer meanwhile. When the desktop names no program for the type,
// the user picks one in a dialog over `parent` (the open-with choice), which then gets the path.
// Programs are started with an argument vector, never through a shell. False when nothing was
// started (no program chosen, or it could not be started).
bool OpenWithDesktop(const QString& path, QWidget* parent);

}  // namespace vardec::ui
