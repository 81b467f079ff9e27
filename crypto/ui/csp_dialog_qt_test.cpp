// The provider window on the offscreen platform: the list in the content's order, OK without a
// row asking OnOK and staying open, OK with a row ending with IDOK, and Cancel.
#include "crypto/ui/csp_dialog_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <vector>

#include "crypto/csp/csp_dialog.h"
#include "crypto/ui/testing/dialog_test_support.h"
#include "platform/ui/window_types.h"

namespace {

using vardec::ui_testing::App;
using vardec::ui_testing::WhenShown;

struct DialogRun {
  INT_PTR result = 0;
  std::vector<int> ok_rows;  // the rows OnOK was asked about, in order
  QStringList shown;
  QString caption;
};

// ShowAndDrive: shows the window over three providers; `drive` works it once it is shown.
DialogRun ShowAndDrive(std::function<void(QDialog*, QListWidget*)> drive) {
  App();
  DialogRun run;
  vardec::csp::CspDialogContent c;
  c.prompt = u"Vyberte poskytovatele";
  c.cancelText = u"Storno";
  c.providers = {u"ComfortChip CSP", u"I.CA CryptoPlus CSP v1.0", u"Nodrim Software"};
  c.ok = [&run](int row) {
    run.ok_rows.push_back(row);
    return row >= 0;
  };
  platform::ui::DialogRequest request;
  request.kind = std::string(vardec::csp::kCspDialog);
  request.caption = u"Poskytovatel";
  request.details = std::move(c);
  WhenShown([&run, drive](QDialog* dialog) {
    auto* list = dialog->findChild<QListWidget*>("providers");
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->count(); ++i) run.shown << list->item(i)->text();
    run.caption = dialog->windowTitle();
    drive(dialog, list);
  });
  vardec::ui::CspDialogService service;
  run.result = service.Show(request).result;
  return run;
}

void Click(QDialog* dialog, const char* name) {
  auto* button = dialog->findChild<QPushButton*>(name);
  ASSERT_NE(button, nullptr);
  button->click();
}

TEST(CspDialogQt, OkWithoutRowStaysOpenUntilARowIsChosen) {
  const DialogRun run = ShowAndDrive([](QDialog* dialog, QListWidget* list) {
    Click(dialog, "ok");  // nothing selected: OnOK refuses, the window stays
    EXPECT_TRUE(dialog->isVisible());
    list->setCurrentRow(1);
    Click(dialog, "ok");
  });
  EXPECT_EQ(run.result, IDOK);
  EXPECT_EQ(run.ok_rows, (std::vector<int>{-1, 1}));
  EXPECT_EQ(run.shown, (QStringList{"ComfortChip CSP", "I.CA CryptoPlus CSP v1.0",
                                    "Nodrim Software"}));
  EXPECT_EQ(run.caption, "Poskytovatel");
}

TEST(CspDialogQt, CancelAndEscapeEndWithCancelWithoutOnOk) {
  struct Row {
    const char* how;
    std::function<void(QDialog*, QListWidget*)> drive;
  };
  const Row rows[] = {
      {"cancel button", [](QDialog* d, QListWidget* l) { l->setCurrentRow(0); Click(d, "cancel"); }},
      {"reject (Escape, close box)", [](QDialog* d, QListWidget*) { d->reject(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    const DialogRun run = ShowAndDrive(row.drive);
    EXPECT_EQ(run.result, IDCANCEL);
    EXPECT_TRUE(run.ok_rows.empty());
  }
}

TEST(CspDialogQt, OtherKindsAreNotShown) {
  App();
  platform::ui::DialogRequest request;
  request.kind = "crypto.sign_dialog";
  EXPECT_EQ(vardec::ui::CspDialogService().Show(request).result, 0);
}

}  // namespace
