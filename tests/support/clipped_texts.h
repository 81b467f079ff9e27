// For the windows' tests: the texts a window cannot show whole at its present size, measured
// with the fonts the machine has (labels line by line, wrapped labels by the height their width
// needs, the captions of buttons, check boxes and radio items, and list headings and cells).
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <QWidget>

#include <string>
#include <vector>

namespace nodrim_testing {

// Caption: `text` as a button shows it: "&&" is "&", a lone "&" marks the mnemonic.
inline QString Caption(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

inline std::string Clipped(const QWidget* w, const QString& text, int needs, int has) {
  return (w->objectName().isEmpty() ? std::string(w->metaObject()->className())
                                    : w->objectName().toStdString()) +
         ": \"" + text.toStdString() + "\" needs " + std::to_string(needs) + " px, has " +
         std::to_string(has);
}

// ClippedCells: adds a line for each cell under `parent` of `tree` whose one-line text the
// style would elide: the text's room is the cell less its icon and margins, laid out as the style
// paints the cell (beside the icon, at the view's icon size).
inline void ClippedCells(QTreeView* tree, const QModelIndex& parent, std::vector<std::string>* out) {
  const QAbstractItemModel* model = tree->model();
  QStyle* style = tree->style();
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
  const int icon = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
  for (int row = 0; row < model->rowCount(parent); ++row) {
    for (int column = 0; column < model->columnCount(parent); ++column) {
      if (tree->header()->isSectionHidden(column)) continue;
      const QModelIndex index = model->index(row, column, parent);
      const QString text = index.data(Qt::DisplayRole).toString();
      if (text.isEmpty()) continue;
      QStyleOptionViewItem option;
      option.initFrom(tree->viewport());
      option.widget = tree;
      option.rect = tree->visualRect(index);
      option.text = text;
      option.features = QStyleOptionViewItem::HasDisplay;
      option.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(icon, icon);
      option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
      if (const QVariant font = index.data(Qt::FontRole); font.isValid()) {
        option.font = font.value<QFont>();
      }
      if (const QIcon decoration = index.data(Qt::DecorationRole).value<QIcon>();
          !decoration.isNull()) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.icon = decoration;
        option.decorationSize = decoration.actualSize(option.decorationSize);
      }
      const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, tree);
      const int has = room.width() - 2 * margin;
      const int needs = QFontMetrics(option.font).horizontalAdvance(text);
      if (needs > has) {
        out->push_back(Clipped(tree, text, needs, has) + " (row " + std::to_string(row) +
                       ", column " + std::to_string(column) + ")");
      }
    }
    // Rows of a collapsed branch are not shown.
    const QModelIndex first = model->index(row, 0, parent);
    if (model->hasChildren(first) && tree->isExpanded(first)) ClippedCells(tree, first, out);
  }
}

// ClippedTexts: one line for each text of `window` and its visible children that is cut off;
// empty when every text fits.
inline std::vector<std::string> ClippedTexts(QWidget* window) {
  std::vector<std::string> out;
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* w : widgets) {
    // Windows of their own (a dialog owned by this one) are measured on their own.
    if (w != window && (w->isWindow() || !w->isVisibleTo(window))) continue;
    const QFontMetrics fm(w->font());
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (label->text().isEmpty()) continue;
      const QRect inner = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                         -label->margin(), -label->margin());
      if (label->wordWrap()) {
        const int needs = label->heightForWidth(label->width());
        if (needs > label->height())
          out.push_back(Clipped(w, label->text(), needs, label->height()) + " (height)");
      } else if (label->textFormat() == Qt::RichText ||
                 (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()))) {
        const int needs = label->sizeHint().width();
        if (needs > label->width()) out.push_back(Clipped(w, label->text(), needs, label->width()));
      } else {
        // With a buddy, a lone "&" marks the mnemonic and is not shown.
        const QString shown = label->buddy() != nullptr ? Caption(label->text()) : label->text();
        const QStringList lines = shown.split(u'\n');
        for (const QString& line : lines) {
          const int needs = fm.horizontalAdvance(line);
          if (needs > inner.width()) out.push_back(Clipped(w, line, needs, inner.width()));
        }
        const int needs = static_cast<int>(lines.size()) * fm.lineSpacing() - fm.leading();
        if (needs > inner.height())
          out.push_back(Clipped(w, label->text(), needs, inner.height()) + " (height)");
      }
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      if (button->text().isEmpty()) continue;
      QStyleOptionButton option;
      option.initFrom(button);
      option.text = button->text();
      option.icon = button->icon();
      option.iconSize = button->iconSize();
      QStyle::SubElement area = QStyle::SE_PushButtonContents;
      int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
      if (qobject_cast<QCheckBox*>(button)) {
        area = QStyle::SE_CheckBoxContents;
      } else if (qobject_cast<QRadioButton*>(button)) {
        area = QStyle::SE_RadioButtonContents;
      }
      const int has = button->style()->subElementRect(area, &option, button).width() - icon;
      const int needs = fm.horizontalAdvance(Caption(button->text()));
      if (needs > has) out.push_back(Clipped(w, button->text(), needs, has));
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
      const QHeaderView* header = tree->header();
      if (header->isHidden()) continue;
      const QFontMetrics hm(header->font());
      const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
      const int mark = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
      for (int c = 0; c < tree->columnCount(); ++c) {
        const QString text = tree->headerItem()->text(c);
        int has = header->sectionSize(c) - margin;
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == c) has -= mark;
        const int needs = hm.horizontalAdvance(text);
        if (needs > has) out.push_back(Clipped(header, text, needs, has));
      }
      ClippedCells(tree, QModelIndex(), &out);
    }
  }
  return out;
}

}  // namespace nodrim_testing
