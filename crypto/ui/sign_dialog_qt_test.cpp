// The confirmation window on the offscreen platform: what it shows, the change button handing
// back a new identification string, and each button's answer.
#include "crypto/ui/sign_dialog_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "crypto/create/sign_dialog.h"
#include "crypto/ui/dialog_test_support.h"
#include "platform/ui/window_types.h"

namespace {

using vardec::ui_testing::App;
using vardec::ui_testing::WhenShown;

vardec::SignDialogContent Content() {
  vardec::SignDialogContent c;
  c.title = u"Upozornění";
  c.messageLabel = u"Zprávu:";
  c.preview = u"abc";
  c.hashLabel = u"s SHA-1 miniaturou:";
  c.hashText = u"A999 3E36";
  c.certs[0] = {u"Podepíšete certifikátem:", true, u"Jan Novák [2049-12-31][3001](CA)", true};
  c.certs[1] = {u"", false, u"", false};
  c.certs[2] = {u"Zašifrujete certifikátem příjemce:", true, u"Marie", false};
  c.changeCaption = u"Změnit...";
  c.question = u"Přejete si tuto akci provést?";
  c.yes = u"&Ano";
  c.no = u"&Ne";
  c.cancel = u"&Storno";
  return c;
}

platform::ui::DialogAnswer Show(vardec::SignDialogContent content) {
  platform::ui::DialogRequest request;
  request.kind = std::string(vardec::kSignDialog);
  request.details = std::move(content);
  vardec::ui::SignDialogService service;
  return service.Show(request);
}

TEST(SignDialogQtTest, ShowsTheContentAndChangesTheSigningCertificate) {
  App();
  vardec::SignDialogContent c = Content();
  int changed = -1;
  c.change = [&changed](int which) -> std::optional<std::u16string> {
    changed = which;
    return u"Petr [2049-12-31][3005](CA)";
  };
  WhenShown([](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Upozornění"));
    EXPECT_EQ(d->findChild<QPlainTextEdit*>("preview")->toPlainText(), "abc");
    EXPECT_EQ(d->findChild<QLabel*>("hashText")->text(), "A999 3E36");
    EXPECT_EQ(d->findChild<QLabel*>("line0")->text(), QString::fromUtf8("Podepíšete certifikátem:"));
    EXPECT_EQ(d->findChild<QLabel*>("line1")->text(), "");
    EXPECT_EQ(d->findChild<QPushButton*>("change1"), nullptr);  // key exchange not used
    EXPECT_FALSE(d->findChild<QPushButton*>("change2")->isEnabled());
    QPushButton* change = d->findChild<QPushButton*>("change0");
    ASSERT_NE(change, nullptr);
    EXPECT_TRUE(change->isEnabled());
    change->click();
    EXPECT_TRUE(d->findChild<QLabel*>("link0")->text().contains("Petr"));
    d->findChild<QPushButton*>("yes")->click();
  });
  EXPECT_EQ(Show(std::move(c)).result, IDYES);
  EXPECT_EQ(changed, 0);
}

TEST(SignDialogQtTest, ButtonsAndEscapeGiveTheirAnswers) {
  App();
  struct Case {
    const char* button;  // null: Escape (reject)
    INT_PTR expected;
  } cases[] = {{"no", IDNO}, {"cancel", IDCANCEL}, {nullptr, IDCANCEL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button ? c.button : "escape");
    WhenShown([&c](QDialog* d) {
      if (c.button)
        d->findChild<QPushButton*>(c.button)->click();
      else
        d->reject();
    });
    EXPECT_EQ(Show(Content()).result, c.expected);
  }
}

TEST(SignDialogQtTest, FileListRowsCarryTheirTips) {
  App();
  vardec::SignDialogContent c = Content();
  c.showFiles = true;
  c.messageLabel = u"Soubory:";
  c.fileColumn = u"Název s úplnou cestou";
  c.files = {{u"/tmp/a.txt", u"Název: a.txt\nVelikost: 1,50 kB"}, {u"/tmp/b.txt", u"Název: b.txt"}};
  WhenShown([](QDialog* d) {
    auto* list = d->findChild<QTreeWidget*>("fileList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(d->findChild<QPlainTextEdit*>("preview"), nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "/tmp/a.txt");
    EXPECT_EQ(list->topLevelItem(0)->toolTip(0), QString::fromUtf8("Název: a.txt\nVelikost: 1,50 kB"));
    d->findChild<QPushButton*>("yes")->click();
  });
  EXPECT_EQ(Show(std::move(c)).result, IDYES);
}

}  // namespace
