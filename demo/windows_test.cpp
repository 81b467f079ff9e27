// The demo's windows under Qt's offscreen platform: each shown and captured as a PNG beside the
// test (paths printed), the main window's start state and handlers, the warnings that stop a
// send or an SMS request before any call, and the result window's fields and viewer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "demo/Main.h"
#include "demo/Output.h"
#include "demo/SMSCode.h"
#include "demo/session/modal_driver.h"
#include "tests/support/clipped_texts.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_folder.h"

namespace tarvelo_demo {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "tarvelo_demo_windows_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* made = new QApplication(argc, argv);
    StartApplication(made);  // as the program starts
    return made;
  }();
  return *app;
}

QString Qs(const char* utf8) { return QString::fromUtf8(utf8); }

// Screenshot: `window` saved as <name>.png in the working folder; true when written.
bool Screenshot(QWidget* window, const std::string& name) {
  const std::filesystem::path png = std::filesystem::current_path() / (name + ".png");
  const bool saved = window->grab().save(QString::fromStdString(png.string()), "PNG");
  std::cout << "screenshot: " << png.string() << std::endl;
  return saved;
}

// A message box as the driver met it.
struct Box {
  QString title;
  QString text;
  QMessageBox::Icon icon;
};

class DemoWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
};

TEST_F(DemoWindowsTest, MainWindowStartsWithSmsChosenAndParametersOff) {
  TfrmMain window;
  window.show();
  EXPECT_EQ(window.windowTitle(), Qs("Demo aplikace pro knihovnu Tarvelo.dll"));
  EXPECT_EQ(window.size(), QSize(618, 711));
  EXPECT_TRUE(window.chbSMSAuth->isChecked());
  EXPECT_FALSE(window.chbCertAuth->isChecked());
  EXPECT_TRUE(window.gbSMS->isEnabled());
  EXPECT_FALSE(window.gbCert->isEnabled());
  EXPECT_FALSE(window.chbParametry->isChecked());
  EXPECT_FALSE(window.grpParametry->isEnabled());
  EXPECT_FALSE(window.ceTimeOut->isEnabled());
  EXPECT_EQ(window.grpZP->Count(), 8);
  EXPECT_EQ(window.grpZP->ItemIndex(), 6);
  EXPECT_EQ(window.grpZP->Item(6)->text(), Qs("PILOT"));
  EXPECT_EQ(window.grpZP->Item(4)->text(), Qs("KARNO ČR"));
  EXPECT_EQ(window.grpSluzba->Count(), 15);
  EXPECT_EQ(window.grpSluzba->ItemIndex(), 0);
  EXPECT_EQ(window.grpSluzba->Item(14)->text(), Qs("HDN"));
  EXPECT_EQ(window.ceTimeOut->value(), 300);
  EXPECT_EQ(window.ceTimeOut->minimum(), 10);
  EXPECT_EQ(window.ceTimeOut->maximum(), 32767) << "a larger value would wrap in 16 bits";
  EXPECT_TRUE(window.chbVisual->isChecked());
  EXPECT_FALSE(window.btnDelFileItem->isEnabled());
  EXPECT_FALSE(window.btnClearFileList->isEnabled());
  EXPECT_EQ(window.btnOdeslat->text(), Qs("Odeslat podání"));
  EXPECT_EQ(window.btnOdeslat->geometry().topLeft(), QPoint(268, 676));
  EXPECT_EQ(window.grpZP->geometry(), QRect(8, 176, 605, 61));
  EXPECT_EQ(window.chbCertAuth->geometry().topLeft(), QPoint(20, 90));
  EXPECT_TRUE(Screenshot(&window, "tarvelo_demo_main"));
}

// The two authentication boxes act as one radio choice; a click on the checked box keeps it.
TEST_F(DemoWindowsTest, AuthenticationBoxesActAsARadioChoice) {
  struct Case {
    const char* what;
    std::vector<const char*> clicks;  // "sms" or "cert"
    bool sms;
  } cases[] = {
      {"clicking the checked SMS box keeps it", {"sms"}, true},
      {"certificate chosen", {"cert"}, false},
      {"certificate twice", {"cert", "cert"}, false},
      {"certificate, then SMS", {"cert", "sms"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TfrmMain window;
    window.show();
    for (const char* click : c.clicks) {
      (std::string(click) == "sms" ? window.chbSMSAuth : window.chbCertAuth)->click();
    }
    EXPECT_EQ(window.chbSMSAuth->isChecked(), c.sms);
    EXPECT_EQ(window.chbCertAuth->isChecked(), !c.sms);
    EXPECT_EQ(window.gbSMS->isEnabled(), c.sms);
    EXPECT_EQ(window.gbCert->isEnabled(), !c.sms);
    EXPECT_EQ(window.edtSMSLogin->isEnabled(), c.sms);
  }
}

TEST_F(DemoWindowsTest, OptionalParametersFollowTheirBox) {
  TfrmMain window;
  window.show();
  window.chbParametry->click();
  EXPECT_TRUE(window.grpParametry->isEnabled());
  EXPECT_TRUE(window.edtZP_Cert_SN->isEnabled());
  window.chbParametry->click();
  EXPECT_FALSE(window.edtZP_Cert_IDN->isEnabled());
}

// "Přidat soubor" through the open dialog, then removing and clearing.
TEST_F(DemoWindowsTest, FileListAddsRemovesAndClears) {
  const testing_support::ScratchFolder folder("tarvelo-demo-");
  std::vector<QString> files;
  for (const char* name : {"a.xml", "b.xml", "c.xml"}) {
    files.push_back(QString::fromStdString(folder / name));
    ASSERT_TRUE(testing_support::WriteFileBytes(folder / name, "<x/>"));
  }
  TfrmMain window;
  window.show();
  std::size_t next = 0;
  QString title;
  ModalDriver driver([&](QWidget* modal) {
    if (auto* open = dynamic_cast<QFileDialog*>(modal)) {
      title = open->windowTitle();
      ChooseFile(open, files[next++]);
    }
  });
  for (std::size_t i = 0; i < files.size(); ++i) window.btnAppendFileItem->click();
  EXPECT_EQ(title, Qs("Vyberte soubor k odeslání"));
  ASSERT_EQ(window.lbFiles->count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(window.lbFiles->item(i)->text().toStdString(), files[i].toStdString());
  }
  EXPECT_EQ(window.lbFiles->currentRow(), 2) << "the new item is selected";
  EXPECT_TRUE(window.btnDelFileItem->isEnabled());
  EXPECT_TRUE(window.btnClearFileList->isEnabled());

  window.lbFiles->setCurrentRow(0);
  window.btnDelFileItem->click();
  ASSERT_EQ(window.lbFiles->count(), 2);
  EXPECT_EQ(window.lbFiles->item(0)->text().toStdString(), files[1].toStdString());
  EXPECT_EQ(window.lbFiles->currentRow(), 0) << "deleting the first selects the new first";

  window.lbFiles->setCurrentRow(1);
  window.btnDelFileItem->click();
  EXPECT_EQ(window.lbFiles->currentRow(), 0) << "the item before the deleted one";

  window.btnClearFileList->click();
  EXPECT_EQ(window.lbFiles->count(), 0);
  EXPECT_FALSE(window.btnDelFileItem->isEnabled());
  EXPECT_FALSE(window.btnClearFileList->isEnabled());
}

// With SMS chosen, a blank login or code stops the send with its warning before any call: no
// module is registered here, so a call would end in an error box instead.
TEST_F(DemoWindowsTest, SendWithoutLoginOrCodeWarnsAndCallsNothing) {
  struct Case {
    const char* login;
    const char* code;
    const char* warning;
  } cases[] = {
      {"", "1234", "Vyplňte, prosím, přihlašovací jméno (konto)."},
      {"   ", "1234", "Vyplňte, prosím, přihlašovací jméno (konto)."},
      {"jan", "", "Vyplňte, prosím, SMS kód, který Vám byl zaslán na mobilní telefon."},
      {"jan", " \t", "Vyplňte, prosím, SMS kód, který Vám byl zaslán na mobilní telefon."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    TfrmMain window;
    window.show();
    window.edtSMSLogin->setText(Qs(c.login));
    window.edtSMSCode->setText(Qs(c.code));
    std::vector<Box> boxes;
    ModalDriver driver([&](QWidget* modal) {
      if (auto* box = dynamic_cast<QMessageBox*>(modal)) {
        boxes.push_back({box->windowTitle(), box->text(), box->icon()});
        box->accept();
      }
    });
    window.btnOdeslat->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, Qs("Upozornění"));
    EXPECT_EQ(boxes[0].text, Qs(c.warning));
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
  }
}

// The SMS code dialog: shown, captured; a blank login warns and ends it cancelled, so the main
// window makes no call; a login goes on to the call, which fails here for want of a registered
// library, and comes back trimmed into the main window.
TEST_F(DemoWindowsTest, SmsDialogWarnsOnBlankLoginAndCancels) {
  struct Case {
    const char* what;
    const char* login;
    std::vector<const char*> boxes;  // titles of the message boxes met, in order
    const char* login_after;
  } cases[] = {
      {"empty login", "", {"Upozornění"}, ""},
      {"blank login", "  ", {"Upozornění"}, ""},
      {"login given", "  jan ", {"Chyba"}, "jan"},
  };
  bool shot = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TfrmMain window;
    window.show();
    std::vector<Box> boxes;
    QString caption;
    ModalDriver driver([&](QWidget* modal) {
      if (auto* box = dynamic_cast<QMessageBox*>(modal)) {
        boxes.push_back({box->windowTitle(), box->text(), box->icon()});
        box->accept();
      } else if (auto* dialog = dynamic_cast<TfrmSMSCode*>(modal)) {
        if (!caption.isEmpty()) return;  // met again after its warning
        caption = dialog->windowTitle();
        EXPECT_EQ(dialog->size(), QSize(487, 196));
        EXPECT_EQ(dialog->edtSMSPass->echoMode(), QLineEdit::Password);
        dialog->edtSMSLogin->setText(Qs(c.login));
        dialog->edtSMSPass->setText(Qs("heslo"));
        EXPECT_EQ(dialog->edtSMSPass->displayText(), Qs("*****"));  // one "*" a character
        EXPECT_EQ(dialog->edtSMSPass->text(), Qs("heslo"));
        Later(dialog, [&, dialog] {
          if (!shot) shot = Screenshot(dialog, "tarvelo_demo_sms_code");
          dialog->btnZazadat->click();
        });
      }
    });
    window.btnGetSMSCode->click();
    EXPECT_EQ(caption, Qs("Demo aplikace - Žádost o SMS kód"));
    ASSERT_EQ(boxes.size(), c.boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(boxes[i].title, Qs(c.boxes[i]));
    if (std::string(c.boxes[0]) == "Upozornění") {
      EXPECT_EQ(boxes[0].text,
                Qs("Pro získání SMS kódu musíte vyplnit přihlašovací jméno (konto)."));
      EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    } else {
      EXPECT_TRUE(boxes[0].text.startsWith(Qs("Třída není registrována"))) << boxes[0].text.toStdString();
    }
    EXPECT_EQ(window.edtSMSLogin->text(), Qs(c.login_after));
  }
  EXPECT_TRUE(shot);
}

// Every caption and label fits its control at the windows' sizes with the machine's fonts.
TEST_F(DemoWindowsTest, NoTextIsCutOff) {
  TfrmMain window;
  window.chbCertAuthClick(true);  // both groups' texts, enabled or not, are measured
  window.show();
  TfrmSMSCode sms(&window);
  sms.show();
  TfrmOutput output(&window);
  output.show();
  for (QWidget* w : std::initializer_list<QWidget*>{&window, &sms, &output}) {
    SCOPED_TRACE(w->windowTitle().toStdString());
    for (const std::string& cut : nodrim_testing::ClippedTexts(w)) ADD_FAILURE() << cut;
  }
}

// Qt's own texts speak Czech: the SMS dialog's cancel button and the open dialog.
TEST_F(DemoWindowsTest, QtsOwnTextsAreCzech) {
  TfrmMain window;
  window.show();
  TfrmSMSCode sms(&window);
  EXPECT_EQ(sms.BitBtn2->text(), Qs("Zrušit"));
  QStringList captions;
  ModalDriver driver([&](QWidget* modal) {
    auto* open = dynamic_cast<QFileDialog*>(modal);
    if (open == nullptr) return;
    for (QAbstractButton* b : open->findChildren<QPushButton*>()) {
      if (b->isVisible()) captions << b->text();
    }
    for (QLabel* l : open->findChildren<QLabel*>()) {
      if (l->isVisible() && !l->text().isEmpty()) captions << l->text();
    }
    for (const std::string& cut : nodrim_testing::ClippedTexts(open)) ADD_FAILURE() << cut;
    open->reject();
  });
  window.btnAppendFileItem->click();
  EXPECT_TRUE(captions.contains(Qs("Zrušit"))) << captions.join('|').toStdString();
  EXPECT_TRUE(captions.contains(Qs("&Otevřít"))) << captions.join('|').toStdString();
  EXPECT_TRUE(captions.contains(Qs("Soubory typu:"))) << captions.join('|').toStdString();
}

// The open dialog lists its one filter by the name the desktop's dialog shows, and the
// pattern it applies matches every file, with or without an extension.
TEST_F(DemoWindowsTest, OpenDialogShowsItsFilterByName) {
  TfrmMain window;
  window.show();
  QStringList shown;
  QStringList patterns;
  ModalDriver driver([&](QWidget* modal) {
    auto* open = dynamic_cast<QFileDialog*>(modal);
    if (open == nullptr) return;
    if (auto* types = open->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
      for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
    }
    if (auto* model = open->findChild<QFileSystemModel*>()) patterns = model->nameFilters();
    open->reject();
  });
  window.btnAppendFileItem->click();
  EXPECT_EQ(shown.join('|').toStdString(), "Všechny soubory (*.*)");
  EXPECT_EQ(patterns.join('|').toStdString(), "*");
}

// The result window's button, anchored to the bottom alone, keeps its place to the window's
// centre as the window widens, and its distance to the bottom as it grows.
TEST_F(DemoWindowsTest, ResultWindowKeepsItsButtonCentred) {
  TfrmMain owner;
  TfrmOutput output(&owner);
  output.show();
  const QSize design = output.size();
  ASSERT_EQ(design, QSize(640, 594));
  struct Case {
    QSize size;
    int x;  // of btnOK
  } cases[] = {
      {{640, 594}, 279},         // the design size
      {{1000, 594}, 279 + 180},  // wider
      {{1281, 700}, 279 + 320},  // wider by an odd width, and higher
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.width());
    output.resize(c.size);
    QApplication::processEvents();
    ASSERT_EQ(output.size(), c.size);
    EXPECT_EQ(output.btnOK->x(), c.x);
    EXPECT_LE(std::abs(output.btnOK->geometry().center().x() - c.size.width() / 2), 4)
        << "centred as at the design size";
    EXPECT_EQ(output.btnOK->y(), 524 + c.size.height() - design.height());
  }
}

TEST_F(DemoWindowsTest, ResultWindowShowsEveryField) {
  TfrmMain owner;
  TfrmOutput output(&owner);
  output.ShowResult(u"0", u"první\r\ndruhé", 0, u"<html><body><b>\u0161</b>kola</body></html>",
                    u"a\rb\nc",
                    u"<Komunikace>\n<Sms-request login=\"amFu\" password=\"aGVzbG8=\"/>\n</Komunikace>",
                    u"<Komunikace/>");
  output.show();
  EXPECT_EQ(output.windowTitle(), Qs("Demo aplikace - Výsledek komunikace s Tarvelo"));
  EXPECT_EQ(output.edtID_Podani->text(), Qs("0"));
  EXPECT_EQ(output.edtChyba->text(), Qs("0"));
  EXPECT_EQ(output.memoVarovani->document()->blockCount(), 2);
  EXPECT_EQ(output.memoInternalWarning->toPlainText(), Qs("a\nb\nc"));
  EXPECT_TRUE(output.MemoXMLIn->toPlainText().contains(Qs("password=\"****\"")));
  EXPECT_FALSE(output.MemoXMLIn->toPlainText().contains(Qs("aGVzbG8=")));
  EXPECT_EQ(output.memoXMLOut->toPlainText(), Qs("<Komunikace/>"));
  EXPECT_EQ(output.wbOutput->toPlainText().trimmed(), Qs("škola"));
  EXPECT_TRUE(output.edtID_Podani->isReadOnly());
  EXPECT_TRUE(Screenshot(&output, "tarvelo_demo_result"));

  // Widening widens the browser; the window does not go below its design size.
  output.resize(800, 700);
  QApplication::processEvents();
  EXPECT_EQ(output.wbOutput->width(), 800 - 2 * 16);
  EXPECT_EQ(output.btnOK->y(), 524 + 106);
  EXPECT_EQ(output.minimumSize(), QSize(640, 594));
}

// The output as the portal widens it (ISO-8859-2 bytes read as Windows-1250) shows the Czech
// letters right: a byte 0xB9 reads "š" whether or not the HTML declares its character set.
TEST_F(DemoWindowsTest, ViewerShowsTheLettersOfThePortalsOutput) {
  struct Case {
    const char* what;
    std::string bytes;  // as the window has them in the ANSI code page
    const char* shown;
  } cases[] = {
      {"text", "\xB9kola \xBE\xE1k", "škola žák"},
      {"HTML without charset", "<HTML><BODY>\xA9" "ablona</BODY></HTML>", "Šablona"},
      {"HTML with charset", "<html><meta charset=iso-8859-2><body>\xB9\xBB</body></html>", "šť"},
      {"blank", "  ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OutputBrowser browser(nullptr);
    LoadHTMLToBrowser(&browser, c.bytes);
    EXPECT_EQ(browser.toPlainText().trimmed(), Qs(c.shown));
  }
}

// The viewer loads nothing: no file, no network address, and it follows no link.
TEST_F(DemoWindowsTest, ViewerLoadsNoResourceAndFollowsNoLink) {
  const testing_support::ScratchFolder folder("tarvelo-demo-");
  const QString picture = QString::fromStdString(folder / "p.png");
  QImage(4, 4, QImage::Format_RGB32).save(picture, "PNG");
  OutputBrowser browser(nullptr);
  for (const QUrl& url : {QUrl::fromLocalFile(picture), QUrl(Qs("http://127.0.0.1:9/x.png")),
                          QUrl(Qs("p.png"))}) {
    SCOPED_TRACE(url.toString().toStdString());
    EXPECT_FALSE(browser.loadResource(QTextDocument::ImageResource, url).isValid());
    EXPECT_FALSE(browser.loadResource(QTextDocument::StyleSheetResource, url).isValid());
  }
  browser.setSearchPaths({QString::fromStdString(folder.path().string())});
  LoadHTMLToBrowser(&browser, "<html><body><img src=\"" +
                                  QUrl::fromLocalFile(picture).toString().toStdString() +
                                  "\"><a href=\"http://127.0.0.1:9/\">odkaz</a></body></html>");
  EXPECT_FALSE(browser.document()
                   ->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(picture))
                   .isValid());
  EXPECT_FALSE(browser.openLinks());
  EXPECT_FALSE(browser.openExternalLinks());
  EXPECT_TRUE(browser.source().isEmpty());
}

}  // namespace
}  // namespace tarvelo_demo
