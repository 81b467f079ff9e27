// The provider selection window, built from the content the module filled in; OK asks the
// module's OnOK whether the window may end.
#include "crypto/ui/csp_dialog_qt.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "crypto/csp/csp_dialog.h"
#include "platform/ui/window_types.h"

namespace vardec::ui {
namespace {

QString Q(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

platform::ui::DialogAnswer CspDialogService::Show(const platform::ui::DialogRequest& request) {
  // Any other kind gets the empty answer, whose result the header gives as 0.
  if (request.kind != csp::kCspDialog) return {};
  // Widgets need a QApplication; under a bare QCoreApplication or QGuiApplication the window is
  // not built and the empty answer comes back.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return {};
  // The pointer form of any_cast yields null rather than throwing when the details hold another
  // type.
  const auto* content = std::any_cast<csp::CspDialogContent>(&request.details);
  if (content == nullptr) return {};

  QDialog dialog;
  dialog.setWindowTitle(Q(request.caption));
  auto* layout = new QVBoxLayout(&dialog);
  auto* prompt = new QLabel(Q(content->prompt));
  prompt->setObjectName("prompt");
  layout->addWidget(prompt);
  auto* list = new QListWidget;
  list->setObjectName("providers");
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const std::u16string& name : content->providers) list->addItem(Q(name));
  // With no current row, OK passes -1 to OnOK until the user picks a provider.
  list->setCurrentRow(-1);
  layout->addWidget(list);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(Q(content->okText));
  ok->setObjectName("ok");
  ok->setDefault(true);
  auto* cancel = new QPushButton(Q(content->cancelText));
  cancel->setObjectName("cancel");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // The content pointer refers into `request`, which outlives exec(). The test traces OK with
  // nothing selected: ok(-1) returns false and the window stays open; after setCurrentRow(1),
  // ok(1) returns true and the window accepts.
  QObject::connect(ok, &QPushButton::clicked, &dialog, [&dialog, list, content] {
    const int row = list->selectedItems().isEmpty() ? -1 : list->currentRow();
    // Without an OnOK callback, OK ends the window at once.
    if (!content->ok || content->ok(row)) dialog.accept();
  });
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  // A double-click goes through OK's click, so OnOK is asked here too.
  QObject::connect(list, &QListWidget::itemDoubleClicked, ok, &QPushButton::click);
  platform::ui::DialogAnswer answer;
  answer.result = dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
  return answer;
}

}  // namespace vardec::ui
