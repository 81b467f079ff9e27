// A style that asks for no tip delay over the list, and a filter that shows the row's tip for as
// long as the module's lists keep it.
#include "crypto/ui/list_tips.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QProxyStyle>
#include <QToolTip>

namespace vardec::ui {
namespace {

class NoTipDelayStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_ToolTip_WakeUpDelay || hint == SH_ToolTip_FallAsleepDelay) return 0;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

class RowTipFilter final : public QObject {
 public:
  // Lives in the viewport, so it never outlives the list it asks.
  explicit RowTipFilter(QAbstractItemView* view) : QObject(view->viewport()), view_(view) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip || watched != parent())
      return QObject::eventFilter(watched, event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = view_->indexAt(help->pos());
    const QString tip = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    if (tip.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), tip, view_->viewport(), view_->visualRect(index),
                         kListTipShowMs);
    }
    return true;
  }

 private:
  QAbstractItemView* view_;
};

}  // namespace

void ShowTipsPromptly(QAbstractItemView* view) {
  auto* style = new NoTipDelayStyle;
  style->setParent(view->viewport());
  // The delay is asked of the widget under the mouse, which is the viewport.
  view->viewport()->setStyle(style);
  view->viewport()->installEventFilter(new RowTipFilter(view));
}

}  // namespace vardec::ui
