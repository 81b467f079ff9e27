// The desktop's MIME database names the file's type; xdg-mime says whether a program is
// associated with it and xdg-open starts that program.
#include "crypto/ui/file_opener.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>

namespace vardec::ui {
namespace {

constexpr int kQueryTimeoutMs = 5000;

// HasDefaultApplication: whether the desktop associates a program with the MIME type `mime`.
bool HasDefaultApplication(const QString& mime) {
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mime});
  if (!query.waitForFinished(kQueryTimeoutMs)) {
    query.kill();
    query.waitForFinished();
    return false;
  }
  return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
         !query.readAllStandardOutput().trimmed().isEmpty();
}

// ChooseProgram: the program the user picks for the file, or empty.
QString ChooseProgram(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
  dialog.setDirectory(QStringLiteral("/usr/bin"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

class BusyPointer {
 public:
  BusyPointer() { QApplication::setOverrideCursor(Qt::BusyCursor); }
  ~BusyPointer() { Release(); }
  void Release() {
    if (active_) QApplication::restoreOverrideCursor();
    active_ = false;
  }

 private:
  bool active_ = true;
};

}  // namespace

bool OpenWithDesktop(const QString& path, QWidget* parent) {
  // An absolute path can never be taken for an option of the program.
  const QString file = QFileInfo(path).absoluteFilePath();
  BusyPointer busy;
  const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
  if (HasDefaultApplication(type.name())) return QProcess::startDetached(QStringLiteral("xdg-open"), {file});
  busy.Release();
  const QString program = ChooseProgram(parent);
  return !program.isEmpty() && QProcess::startDetached(program, {file});
}

}  // namespace vardec::ui
