// The message box on the offscreen platform: the buttons, default button, icon, Escape and
// owner of each MB_* style, the button clicked coming back as its ID*, and the buttons' captions
// in Czech.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

#include <vector>

#include "platform/ui/qt/qt_application.h"
#include "platform/ui/qt/qt_dialog_service.h"
#include "platform/ui/qt/testing/qt_test_support.h"

namespace platform::ui::qt {
namespace {

// Every test here builds real widgets, so SetUp stops the test unless EnsureApplication reports a
// widget application on this thread; without one, creating the QMessageBox would fail.
class QtMessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(EnsureApplication()); }
};

using SB = QMessageBox::StandardButton;

// For each case, the callback given to WhenMessageBoxShown reads what the box shows and then
// clicks c.click. The value returned must be the ID* that the style's ButtonSpec row pairs with
// that button.
TEST_F(QtMessageBoxTest, EachStyleShowsItsButtonsAndReturnsTheOneClicked) {
  struct Case {
    UINT flags;
    QMessageBox::StandardButtons buttons;  // the buttons the style must show
    SB default_button;
    QMessageBox::Icon icon;
    SB click;
    int expected;
  };
  // With no MB_DEFBUTTON flag, (flags & MB_DEFMASK) >> 8 is 0, so the first button is the default.
  // In the Yes/No case, MB_DEFBUTTON3 gives index 2, which is not below the two buttons, so it
  // falls back to 0 (Yes).
  const Case cases[] = {
      // MB_OK: a lone OK.
      {MB_OK, SB::Ok, SB::Ok, QMessageBox::NoIcon, SB::Ok, IDOK},
      // OK/Cancel with the second as default and a question mark.
      {MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION, SB::Ok | SB::Cancel, SB::Cancel,
       QMessageBox::Question, SB::Cancel, IDCANCEL},
      // Abort/Retry/Ignore with the third as default and the stop sign.
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_ICONHAND, SB::Abort | SB::Retry | SB::Ignore,
       SB::Ignore, QMessageBox::Critical, SB::Retry, IDRETRY},
      {MB_ABORTRETRYIGNORE, SB::Abort | SB::Retry | SB::Ignore, SB::Abort, QMessageBox::NoIcon,
       SB::Ignore, IDIGNORE},
      {MB_ABORTRETRYIGNORE, SB::Abort | SB::Retry | SB::Ignore, SB::Abort, QMessageBox::NoIcon,
       SB::Abort, IDABORT},
      // Yes/No/Cancel with a warning.
      {MB_YESNOCANCEL | MB_ICONEXCLAMATION, SB::Yes | SB::No | SB::Cancel, SB::Yes,
       QMessageBox::Warning, SB::No, IDNO},
      // Yes/No: MB_DEFBUTTON3 names no button, so the first is the default.
      {MB_YESNO | MB_DEFBUTTON3 | MB_ICONASTERISK, SB::Yes | SB::No, SB::Yes,
       QMessageBox::Information, SB::Yes, IDYES},
      // Retry/Cancel.
      {MB_RETRYCANCEL | MB_DEFBUTTON2, SB::Retry | SB::Cancel, SB::Cancel, QMessageBox::NoIcon,
       SB::Retry, IDRETRY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flags 0x" << std::hex << c.flags);
    // Captured by reference and filled only inside the callback. The empty and NoButton starting
    // values make the comparisons fail if the box never appeared.
    QMessageBox::StandardButtons shown;
    SB shown_default = SB::NoButton;
    QMessageBox::Icon shown_icon = QMessageBox::NoIcon;
    QString title, text;
    WhenMessageBoxShown([&](QMessageBox* box) {
      shown = box->standardButtons();
      shown_default = box->standardButton(box->defaultButton());
      shown_icon = box->icon();
      title = box->windowTitle();
      text = box->text();
      box->button(c.click)->click();
    });
    EXPECT_EQ(ShowMessageBox(nullptr, u"Upozornění", u"Přejete si tuto akci provést?", c.flags),
              c.expected);
    EXPECT_EQ(shown, c.buttons);
    EXPECT_EQ(shown_default, c.default_button);
    EXPECT_EQ(shown_icon, c.icon);
    EXPECT_EQ(title, QString::fromUtf8("Upozornění"));
    EXPECT_EQ(text, QString::fromUtf8("Přejete si tuto akci provést?"));
  }
}

// Styles with an escape button end exec with that button as clicked. For Yes/No and
// Abort/Retry/Ignore, RequireButton swallows the Escape key press and ignores Close. The callback
// must then click a button itself, or exec would never return and the test would hang.
TEST_F(QtMessageBoxTest, EscapeAndCloseMeanCancelOrTheLoneOkOrNothing) {
  struct Case {
    UINT flags;
    int expected;  // 0: neither dismisses the box; a button must be clicked
  };
  const Case cases[] = {
      {MB_OK, IDOK},                // a lone OK answers Escape
      {MB_OKCANCEL, IDCANCEL},      // otherwise Cancel does
      {MB_YESNOCANCEL, IDCANCEL},
      {MB_RETRYCANCEL, IDCANCEL},
      {MB_YESNO, 0},                // no Cancel: the user must choose
      {MB_ABORTRETRYIGNORE, 0},
  };
  for (const Case& c : cases) {
    for (bool close : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "style " << c.flags << (close ? " close box" : " Escape"));
      bool still_open = false;
      WhenMessageBoxShown([&, close](QMessageBox* box) {
        if (close) {
          box->close();
        } else {
          QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
          QApplication::sendEvent(box, &escape);
        }
        // Read right after the Escape or close and before any click, so it shows whether that
        // alone dismissed the box.
        still_open = box->isVisible();
        if (still_open) {
          // MB_YESNO has a Yes button. MB_ABORTRETRYIGNORE has none, so button() gives null and
          // Abort is clicked instead.
          QAbstractButton* yes = box->button(SB::Yes);
          (yes != nullptr ? yes : box->button(SB::Abort))->click();
        }
      });
      const int result = ShowMessageBox(nullptr, u"c", u"t", c.flags);
      if (c.expected != 0) {
        EXPECT_EQ(result, c.expected);
        EXPECT_FALSE(still_open);
      } else {
        EXPECT_TRUE(still_open);
        EXPECT_TRUE(result == IDYES || result == IDABORT) << result;
      }
    }
  }
}

// OwnerWidget matches the handle against the address of each widget in QApplication::allWidgets().
// &owner is found there, but 0x10 matches no widget, so the box gets no parent.
TEST_F(QtMessageBoxTest, OwnerIsUsedOnlyWhenItIsOneOfOurWidgets) {
  QWidget owner;
  owner.show();
  struct Case {
    const char* label;
    HWND hwnd;
    QWidget* expected_parent;
  };
  const Case cases[] = {
      {"live widget", reinterpret_cast<HWND>(&owner), &owner},
      {"no owner", nullptr, nullptr},
      {"unknown handle", reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10)), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts as a non-null sentinel, so a null expectation passes only if the callback really ran
    // and stored the box's null parent.
    QWidget* parent = reinterpret_cast<QWidget*>(1);
    WhenMessageBoxShown([&](QMessageBox* box) {
      parent = box->parentWidget();
      box->button(SB::Ok)->click();
    });
    EXPECT_EQ(ShowMessageBox(c.hwnd, u"c", u"t", MB_OK), IDOK);
    EXPECT_EQ(parent, c.expected_parent);
  }
}

// The service answers only the platform's own kinds. Any other kind falls through with a default
// DialogAnswer whose result is 0.
TEST_F(QtMessageBoxTest, ServiceShowsOnlyThePlatformsKinds) {
  QtDialogService service;
  DialogRequest request;
  request.kind = std::string(kMessageBoxDialog);
  request.caption = u"c";
  request.text = u"t";
  request.flags = MB_YESNO;
  WhenMessageBoxShown([](QMessageBox* box) { box->button(SB::No)->click(); });
  EXPECT_EQ(service.Show(request).result, IDNO);
  request.kind = "crypto.sign_dialog";
  EXPECT_EQ(service.Show(request).result, 0);
  request.kind = std::string(kMessageBoxDialog);
  // 6 & MB_TYPEMASK is 6, which is not below the six rows of kButtonStyles (0–5). ShowMessageBox
  // therefore returns 0 before building any box.
  request.flags = 6;  // no such button style
  EXPECT_EQ(service.Show(request).result, 0);
}

// These captions come from the Czech texts that EnsureApplication installs only when it creates
// the application object itself. The & in "&Ano" marks the mnemonic letter, as Qt writes it.
TEST_F(QtMessageBoxTest, StandardButtonsSpeakCzech) {
  struct Case {
    UINT flags;
    SB button;
    const char* caption;  // as Qt's Czech translation has it
  } cases[] = {
      {MB_YESNO, SB::Yes, "&Ano"},
      {MB_YESNO, SB::No, "&Ne"},
      {MB_OKCANCEL, SB::Cancel, "Zrušit"},
      {MB_RETRYCANCEL, SB::Retry, "Opakovat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    QString caption;
    WhenMessageBoxShown([&](QMessageBox* box) {
      caption = box->button(c.button)->text();
      box->button(c.button)->click();
    });
    // The result is not checked. Clicking c.button is only there to end the box after its caption
    // was read.
    ShowMessageBox(nullptr, u"Text", u"Titulek", c.flags);
    EXPECT_EQ(caption, QString::fromUtf8(c.caption));
  }
}

}  // namespace
}  // namespace platform::ui::qt
