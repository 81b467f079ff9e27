// Small pieces the demo's windows share: the windows' font, a control placed at a fixed spot,
// the modal message box, and a radio group laid out in columns as the original class does.
#pragma once

#include <QButtonGroup>
#include <QFont>
#include <QGroupBox>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <utility>

namespace tarvelo_demo {

// WindowFont: "MS Sans Serif" 8 pt (bold when asked), else Liberation Sans.
QFont WindowFont(bool bold = false);

// Place: creates a `T` child of `parent` at (left, top), sized `width` x `height` or, with 0,
// at its own size hint. The parent owns it.
template <typename T, typename... Args>
T* Place(QWidget* parent, int left, int top, int width, int height, Args&&... args) {
  auto* widget = new T(std::forward<Args>(args)..., parent);
  if (width == 0 || height == 0) widget->adjustSize();
  widget->setGeometry(left, top, width ? width : widget->width(),
                      height ? height : widget->height());
  return widget;
}

// Trim: `text` without the characters below 33 at both ends, as the system trims.
QString Trim(const QString& text);

// ShowMessage: a modal message box over `parent`; returns when it is closed.
void ShowMessage(QWidget* parent, const QString& text, const QString& title,
                 QMessageBox::Icon icon);

// RadioGroup: a group box of radio items filled column by column in `columns` columns; exactly
// one item is selected once ItemIndex has been set.
class RadioGroup : public QGroupBox {
 public:
  RadioGroup(const QStringList& items, int columns, QWidget* parent);
  int ItemIndex() const;
  void SetItemIndex(int index);
  QAbstractButton* Item(int index) const { return group_.button(index); }
  int Count() const { return static_cast<int>(group_.buttons().size()); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayOut();
  QButtonGroup group_;
  int columns_;
  int rows_;
};

}  // namespace tarvelo_demo
