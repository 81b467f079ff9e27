// ModalDriver.
#include "demo/session/modal_driver.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QEvent>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>

namespace tarvelo_demo {

// Each 20 ms tick calls Poll; the timer is a member, so the polling ends with the driver.
ModalDriver::ModalDriver(Handler handler) : handler_(std::move(handler)) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start(20);
}

void ModalDriver::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  // Comparing with last_ hands a window only once while it stays the active modal one.
  if (modal == nullptr || modal == last_ || !modal->isVisible()) return;
  if (last_ != nullptr) last_->removeEventFilter(this);
  last_ = modal;
  modal->installEventFilter(this);
  handler_(modal);
}

bool ModalDriver::eventFilter(QObject* watched, QEvent* event) {
  // Forgetting the hidden window lets a second showing, or the window beneath it, be handed again.
  if (event->type() == QEvent::Hide && watched == last_) {
    last_->removeEventFilter(this);
    last_ = nullptr;
  }
  // False lets the window still get every event.
  return false;
}

void ChooseFile(QFileDialog* dialog, const QString& path) {
  const QFileInfo file(path);
  dialog->setDirectory(file.absolutePath());
  for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
    // Clearing old selections keeps a file picked in an earlier showing from being accepted
    // instead of the typed name.
    if (view->selectionModel() != nullptr) view->selectionModel()->clear();
  }
  if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    name->setText(file.fileName());
  }
  static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it
}

void Later(QWidget* modal, std::function<void()> action) {
  // QPointer becomes null if the window is destroyed within the 50 ms, and then the action is
  // skipped.
  QPointer<QWidget> window(modal);
  QTimer::singleShot(50, [window, action = std::move(action)] {
    if (window != nullptr) action();
  });
}

}  // namespace tarvelo_demo
