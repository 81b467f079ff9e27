// The demo's shared window pieces.
#include "demo/demo_controls.h"

#include <QRadioButton>
#include <QResizeEvent>

namespace tarvelo_demo {

QFont WindowFont(bool bold) {
  // Where the face the windows were laid out for is missing, Liberation Sans (Arial's metrics)
  // keeps every caption inside its control at the windows' sizes; the desktop's default face is
  // wider.
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")});
  font.setPointSize(8);
  font.setBold(bold);
  return font;
}

QString Trim(const QString& text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin].unicode() < 33) ++begin;
  while (end > begin && text[end - 1].unicode() < 33) --end;
  return text.mid(begin, end - begin);
}

void ShowMessage(QWidget* parent, const QString& text, const QString& title,
                 QMessageBox::Icon icon) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.exec();
}

RadioGroup::RadioGroup(const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(parent),
      group_(this),
      columns_(columns),
      rows_((static_cast<int>(items.size()) + columns - 1) / columns) {
  setFont(WindowFont());
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    group_.addButton(new QRadioButton(items[i], this), i);
  }
  group_.setExclusive(true);
  LayOut();
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  LayOut();
}

// Equal columns and rows inside the frame; item i in column i / rows, row i % rows.
void RadioGroup::LayOut() {
  const int inner_width = width() - 16;
  const int inner_height = height() - 20;
  for (QAbstractButton* item : group_.buttons()) {
    const int i = group_.id(item);
    item->setGeometry(8 + (i / rows_) * inner_width / columns_,
                      14 + (i % rows_) * inner_height / rows_, inner_width / columns_,
                      inner_height / rows_);
  }
}

int RadioGroup::ItemIndex() const { return group_.checkedId(); }

void RadioGroup::SetItemIndex(int index) {
  if (QAbstractButton* item = group_.button(index)) item->setChecked(true);
}

}  // namespace tarvelo_demo
