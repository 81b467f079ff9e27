// The PIN prompt on the offscreen platform: its widgets and texts, a secret typed key by key
// coming back only after OK (button or Enter), and Storno, Escape and the close box as cancels.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "platform/ui/pin_prompt.h"
#include "platform/ui/qt/qt_application.h"
#include "platform/ui/qt/qt_dialog_service.h"
#include "platform/ui/qt/testing/qt_pin_prompt_test_support.h"

namespace platform::ui::qt {
namespace {

DialogRequest PinRequest() {
  DialogRequest request;
  request.kind = std::string(kPinPromptDialog);
  request.caption = u"Heslo k soukromému klíči";
  request.text = u"<b>CN=Jan Novák</b>";
  return request;
}

class QtPinPromptTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(EnsureApplication()); }
};

TEST_F(QtPinPromptTest, ShowsTheTextAndAFieldWithoutEcho) {
  QString title, text, ok, cancel;
  Qt::TextFormat format = Qt::AutoText;
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  bool field_has_focus = false;
  WhenPinPromptShown([&](QDialog* dialog) {
    title = dialog->windowTitle();
    auto* label = dialog->findChild<QLabel*>("text");
    text = label->text();
    format = label->textFormat();
    auto* field = PinField(dialog);
    echo = field->echoMode();
    field_has_focus = dialog->focusWidget() == field;
    ok = PinButton(dialog, QDialogButtonBox::Ok)->text();
    cancel = PinButton(dialog, QDialogButtonBox::Cancel)->text();
    dialog->reject();
  });
  EXPECT_EQ(QtDialogService().Show(PinRequest()).result, IDCANCEL);
  EXPECT_EQ(title, QString::fromUtf8("Heslo k soukromému klíči"));
  // The certificate's name is shown as it is, markup and all.
  EXPECT_EQ(text, QString::fromUtf8("<b>CN=Jan Novák</b>"));
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(echo, QLineEdit::Password);
  EXPECT_TRUE(field_has_focus);
  EXPECT_EQ(ok.remove('&'), QString("OK"));
  EXPECT_EQ(cancel, QString("Storno"));
}

// After a wrong secret the caller's notice stands above the key's name, set apart, and the
// cancel button speaks the caller's language; a first prompt has no notice.
TEST_F(QtPinPromptTest, ShowsTheNoticeAfterAWrongSecretAndTheCallersCancelText) {
  const struct {
    const char* what;
    PinPromptDetails details;
    QString notice;  // empty: no notice shown
    QString cancel;
  } kCases[] = {
      {"second prompt in English",
       {u"The passphrase given was wrong. Tries left: 2", u"&Cancel"},
       QString::fromUtf8("The passphrase given was wrong. Tries left: 2"), "&Cancel"},
      {"first prompt in Slovak", {u"", u"&Zrušiť"}, QString(), QString::fromUtf8("&Zrušiť")},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    QString notice, cancel;
    bool notice_above = false, bold = false;
    WhenPinPromptShown([&](QDialog* dialog) {
      auto* shown = dialog->findChild<QLabel*>("notice");
      auto* text = dialog->findChild<QLabel*>("text");
      if (shown != nullptr && shown->isVisible()) {
        notice = shown->text();
        notice_above = shown->geometry().bottom() <= text->geometry().top();
        bold = shown->font().bold();
      }
      cancel = PinButton(dialog, QDialogButtonBox::Cancel)->text();
      dialog->reject();
    });
    DialogRequest request = PinRequest();
    request.details = row.details;
    EXPECT_EQ(QtDialogService().Show(request).result, IDCANCEL);
    EXPECT_EQ(notice, row.notice);
    if (!row.notice.isEmpty()) {
      EXPECT_TRUE(notice_above);
      EXPECT_TRUE(bold);
    }
    EXPECT_EQ(cancel, row.cancel);
  }
}

TEST_F(QtPinPromptTest, TypedSecretComesBackOnlyAfterOk) {
  enum class End { kOkButton, kEnter, kStornoButton, kEscape, kCloseBox };
  struct Case {
    const char* what;
    End end;
    INT_PTR result;
  };
  const Case cases[] = {
      {"OK button", End::kOkButton, IDOK},
      {"Enter in the field (OK is the default)", End::kEnter, IDOK},
      {"Storno button", End::kStornoButton, IDCANCEL},
      {"Escape", End::kEscape, IDCANCEL},
      {"close box", End::kCloseBox, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString shown;
    WhenPinPromptShown([&](QDialog* dialog) {
      auto* field = PinField(dialog);
      // Typed key by key as a Czech keyboard sends it (the test tool only spells out ASCII).
      QTest::keyClicks(field, "tajn");
      QTest::sendKeyEvent(QTest::Click, field, Qt::Key_Eacute, QString::fromUtf8("é"),
                          Qt::NoModifier);
      QTest::keyClicks(field, " heslo");
      shown = field->displayText();
      switch (c.end) {
        case End::kOkButton: PinButton(dialog, QDialogButtonBox::Ok)->click(); break;
        case End::kEnter: QTest::keyClick(field, Qt::Key_Return); break;
        case End::kStornoButton: PinButton(dialog, QDialogButtonBox::Cancel)->click(); break;
        case End::kEscape: QTest::keyClick(field, Qt::Key_Escape); break;
        case End::kCloseBox: dialog->close(); break;
      }
    });
    const DialogAnswer answer = QtDialogService().Show(PinRequest());
    EXPECT_EQ(answer.result, c.result);
    // Compared without printing: a secret never goes into the test's output.
    const std::u16string expected = c.result == IDOK ? u"tajné heslo" : u"";
    EXPECT_TRUE(answer.text == expected) << "secret differs (" << answer.text.size() << " units)";
    // The field echoed one and the same mask character per letter, never the letters.
    ASSERT_EQ(shown.size(), 11);
    EXPECT_EQ(shown, QString(11, shown[0]));
    EXPECT_NE(shown[0], QChar('t'));
  }
}

TEST_F(QtPinPromptTest, OwnedByOurWidgetWhenTheOwnerNamesOne) {
  QWidget owner;
  owner.show();
  QWidget* parent = nullptr;
  WhenPinPromptShown([&](QDialog* dialog) {
    parent = dialog->parentWidget();
    dialog->reject();
  });
  DialogRequest request = PinRequest();
  request.owner = reinterpret_cast<HWND>(&owner);
  EXPECT_EQ(QtDialogService().Show(request).result, IDCANCEL);
  EXPECT_EQ(parent, &owner);
}

}  // namespace
}  // namespace platform::ui::qt
