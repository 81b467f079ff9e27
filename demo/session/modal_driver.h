// ModalDriver: plays the person in front of the demo's modal windows: each window that becomes
// the active modal one is handed to a handler, which reads it and closes it; once per showing,
// and again when it becomes the active one after a window over it closed.
#pragma once

#include <QObject>
#include <QPointer>
#include <QFileDialog>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tarvelo_demo {

class ModalDriver : public QObject {
 public:
  using Handler = std::function<void(QWidget* modal)>;
  // ModalDriver: watches from now on, every 20 ms, while the object lives.
  explicit ModalDriver(Handler handler);
  ModalDriver(const ModalDriver&) = delete;
  ModalDriver& operator=(const ModalDriver&) = delete;

 protected:
  // eventFilter: a handed window that hides may come again (a dialog shown twice).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Poll();
  Handler handler_;
  QTimer timer_;
  QPointer<QWidget> last_;
};

// ChooseFile: picks `path` in the open dialog `dialog` as a person does, by typing its name
// in the dialog's folder, and accepts it; whatever the dialog kept from its last showing is
// dropped.
void ChooseFile(QFileDialog* dialog, const QString& path);

// Later: `action` once the window `modal` has been shown and painted (a handler's reaction that
// needs the window on screen, such as a screenshot).
void Later(QWidget* modal, std::function<void()> action);

}  // namespace tarvelo_demo
