// The confirmation window on the offscreen platform: what it shows, the change button handing
// back a new identification string, each button's answer, and the file list's icons, tips and
// opening a row with the desktop's program (fake xdg tools on PATH).
#include "crypto/ui/sign_dialog_qt.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <cstdlib>
#include <functional>
#include <string>

#include "crypto/create/sign_dialog.h"
#include "crypto/ui/testing/dialog_test_support.h"
#include "platform/ui/window_types.h"
#include "tests/support/clipped_texts.h"
#include "tests/support/read_file.h"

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

// FileContent: a dialog listing the given files, as the module fills it.
vardec::SignDialogContent FileContent(const QStringList& paths) {
  vardec::SignDialogContent c = Content();
  c.showFiles = true;
  c.messageLabel = u"Soubory:";
  c.fileColumn = u"Název s úplnou cestou";
  c.typeLabel = u"Typ";
  for (const QString& path : paths) {
    vardec::FileListRow row;
    row.path = path.toStdU16String();
    row.tip = u"Název: " + QFileInfo(path).fileName().toStdU16String();
    row.typeAt = row.tip.size();
    row.tip += u"\nVelikost: 3 bajtů";
    c.files.push_back(row);
  }
  return c;
}

// FileWith: the file `path` made with `content`; its path, for the rows that list it.
QString FileWith(const QString& path, const std::string& content) {
  EXPECT_TRUE(testing_support::WriteFileBytes(path.toStdString(), content)) << path.toStdString();
  return path;
}

TEST(SignDialogQtTest, FileListRowsShowTheirTypeIconAndTips) {
  App();
  QTemporaryDir dir;
  const QString text = FileWith(dir.filePath("a.txt"), "abc");
  const QString html = FileWith(dir.filePath("b.html"), "<html></html>");
  WhenShown([&](QDialog* d) {
    auto* list = d->findChild<QTreeWidget*>("fileList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(d->findChild<QPlainTextEdit*>("preview"), nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    const QMimeDatabase types;
    for (int i = 0; i < 2; ++i) {
      QTreeWidgetItem* item = list->topLevelItem(i);
      SCOPED_TRACE(item->text(0).toStdString());
      EXPECT_FALSE(item->icon(0).isNull());
      // The type line stands second, with the desktop's name of the type.
      const QStringList lines = item->toolTip(0).split('\n');
      ASSERT_EQ(lines.size(), 3);
      EXPECT_EQ(lines[0], "Název: " + QFileInfo(item->text(0)).fileName());
      EXPECT_EQ(lines[1], "Typ: " + types.mimeTypeForFile(item->text(0)).comment());
      EXPECT_NE(lines[1], "Typ: ");
      EXPECT_EQ(lines[2], QString::fromUtf8("Velikost: 3 bajtů"));
    }
    EXPECT_NE(list->topLevelItem(0)->toolTip(0), list->topLevelItem(1)->toolTip(0));
    // The tips come without delay and show the row's text.
    QWidget* viewport = list->viewport();
    EXPECT_EQ(viewport->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, viewport), 0);
    const QPoint at = list->visualItemRect(list->topLevelItem(1)).center();
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), list->topLevelItem(1)->toolTip(0));
    QToolTip::hideText();
    d->findChild<QPushButton*>("yes")->click();
  });
  EXPECT_EQ(Show(FileContent({text, html})).result, IDYES);
}

// Every text of the window fits its control with the machine's fonts, with the message or with
// the file list.
TEST(SignDialogQtTest, NoTextIsCutOff) {
  App();
  QTemporaryDir dir;
  vardec::SignDialogContent with_files = FileContent({FileWith(dir.filePath("a.txt"), "abc")});
  with_files.version = u"Vardec verze 5.2";
  vardec::SignDialogContent with_text = Content();
  with_text.version = with_files.version;
  for (vardec::SignDialogContent* c : {&with_text, &with_files}) {
    WhenShown([](QDialog* d) {
      for (const std::string& cut : nodrim_testing::ClippedTexts(d)) ADD_FAILURE() << cut;
      d->findChild<QPushButton*>("cancel")->click();
    });
    EXPECT_EQ(Show(*c).result, IDCANCEL);
  }
}

// PickWhenChooserShown: once a file dialog is the active modal widget, chooses `program` in it.
void PickWhenChooserShown(const QString& program) {
  QTimer::singleShot(5, [program] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (chooser == nullptr) return PickWhenChooserShown(program);
    chooser->selectFile(program);
    static_cast<QDialog*>(chooser)->accept();  // the file dialog's own accept checks the choice
  });
}

// Fake xdg tools in a folder put first on PATH: xdg-mime names a program or none, and a program
// writes the arguments it got into a FIFO the test reads.
class DesktopOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(dir_.isValid());
    fifo_ = dir_.filePath("opened").toStdString();
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    reader_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader_, 0);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir_.path().toStdString() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    if (reader_ >= 0) ::close(reader_);
  }

  void Script(const char* name, const std::string& body) {
    const QString path = dir_.filePath(name);
    FileWith(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // Opener: a program that writes its name and arguments, one a line, into the FIFO.
  void Opener(const char* name) {
    Script(name, "printf '%s\\n' " + std::string(name) + " \"$@\" > '" + fifo_ + "'\n");
  }
  // Opened: what the program wrote (it runs detached: waited for on the FIFO, bounded).
  std::string Opened() {
    std::string out;
    pollfd p{reader_, POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0) {
      char buf[512];
      const ssize_t n = ::read(reader_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  void DoubleClickFirstRow(const QString& file) {
    WhenShown([](QDialog* d) {
      auto* list = d->findChild<QTreeWidget*>("fileList");
      ASSERT_NE(list, nullptr);
      emit list->itemDoubleClicked(list->topLevelItem(0), 0);
      d->findChild<QPushButton*>("cancel")->click();
    });
    EXPECT_EQ(Show(FileContent({file})).result, IDCANCEL);
  }

  QTemporaryDir dir_;
  std::string fifo_;
  int reader_ = -1;
  std::string old_path_;
};

TEST_F(DesktopOpenerTest, DoubleClickOpensTheFileWithTheAssociatedProgram) {
  Script("xdg-mime", "[ \"$1 $2 $3\" = 'query default text/plain' ] && echo editor.desktop\n");
  Opener("xdg-open");
  const QString file = FileWith(dir_.filePath("a b;$(x).txt"), "abc");
  DoubleClickFirstRow(file);
  // The path arrives as one argument, untouched by any shell.
  EXPECT_EQ(Opened(), "xdg-open\n" + file.toStdString() + "\n");
}

TEST_F(DesktopOpenerTest, WithoutAnAssociatedProgramTheUserPicksOne) {
  Script("xdg-mime", "exit 0\n");  // no program named
  Opener("xdg-open");
  Opener("my-viewer");
  const QString file = FileWith(dir_.filePath("a.nodrim-unknown"), "abc");
  const QString program = dir_.filePath("my-viewer");
  // The choice dialog comes up from within the list's double click, over the sign dialog.
  WhenShown([program](QDialog* d) {
    auto* list = d->findChild<QTreeWidget*>("fileList");
    ASSERT_NE(list, nullptr);
    PickWhenChooserShown(program);
    emit list->itemDoubleClicked(list->topLevelItem(0), 0);
    d->findChild<QPushButton*>("cancel")->click();
  });
  EXPECT_EQ(Show(FileContent({file})).result, IDCANCEL);
  EXPECT_EQ(Opened(), "my-viewer\n" + file.toStdString() + "\n");
}

}  // namespace
