// The module's small dialogs on the offscreen platform: the results list's rows, symbols,
// colours, tips and sort order (captured as PNG), its layout handed back; the options dialog's
// texts; the file dialog's cancel.
#include "crypto/ui/module_dialogs_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QToolTip>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <optional>

#include "crypto/certs/module_dialogs.h"
#include "crypto/ui/testing/dialog_test_support.h"
#include "platform/ui/window_types.h"
#include "tests/support/clipped_texts.h"
#include "tests/support/scoped_user_state.h"

namespace {

using vardec::ui_testing::App;
using vardec::ui_testing::WhenShown;

vardec::SignVerRow Row(int slot, bool valid, std::u16string cert, std::string time) {
  vardec::SignVerRow r;
  r.slot = slot;
  r.valid = valid;
  const std::string number = std::to_string(slot + 1) + ".";
  r.number.assign(number.begin(), number.end());
  r.tip = valid ? u"Platný podpis." : u"Neplatný podpis.\nČíslo chyby: 1000\nPopis chyby: x";
  r.certificate = cert;
  r.certificateKey.assign(cert.begin(), cert.end());
  r.time.assign(time.begin(), time.end());
  r.timeKey = time;
  return r;
}

// Three signers, the second broken; times so that newest first reads 2., 3., 1.
vardec::SignVerContent ThreeSigners() {
  vardec::SignVerContent c;
  c.headings[0] = u"Č.";
  c.headings[1] = u"Podpisový certifikát";
  c.headings[2] = u"Čas podpisu";
  c.rows = {Row(0, true, u"Jan", "2024-01-01 10:00:00"),
            Row(1, false, u"", "2024-03-01 10:00:00"),
            Row(2, true, u"Adam", "2024-02-01 10:00:00")};
  return c;
}

platform::ui::DialogRequest Request(std::string_view kind, std::any details) {
  platform::ui::DialogRequest request;
  request.kind = std::string(kind);
  request.caption = u"Ověření digitálních podpisů";
  request.text = u"Ověřeny: Podpisy.";
  request.details = std::move(details);
  return request;
}

// ManySigners: twelve valid signers, so that the numbers run to two digits.
vardec::SignVerContent ManySigners() {
  vardec::SignVerContent c = ThreeSigners();
  c.rows.clear();
  for (int i = 0; i < 12; ++i) {
    c.rows.push_back(Row(i, true, u"Jan", "2024-12-" + std::to_string(10 + i) + " 23:59:59"));
  }
  return c;
}

// SortMarkPointsUp: the sort mark of heading `column` as the screen shows it: true for a
// triangle with its point at the top, false for one pointing down, nullopt when the heading
// shows none.
std::optional<bool> SortMarkPointsUp(QTreeWidget* list, int column) {
  QHeaderView* header = list->header();
  const QImage image = header->grab().toImage();
  QStyleOptionHeader option;
  option.initFrom(header);
  option.state |= QStyle::State_Horizontal;
  option.orientation = Qt::Horizontal;
  option.section = column;
  option.rect = QRect(header->sectionViewportPosition(column), 0, header->sectionSize(column),
                      header->height());
  const QRect mark = header->style()->subElementRect(QStyle::SE_HeaderArrow, &option, header);
  // The mark's width on each pixel row it darkens, top to bottom.
  std::vector<int> widths;
  for (int y = mark.top(); y <= mark.bottom(); ++y) {
    int dark = 0;
    for (int x = mark.left(); x <= mark.right(); ++x) dark += qGray(image.pixel(x, y)) < 140;
    if (dark > 0) widths.push_back(dark);
  }
  if (widths.size() < 2 || widths.front() == widths.back()) return std::nullopt;
  return widths.front() < widths.back();
}

std::vector<QString> Column(QTreeWidget* list, int column) {
  std::vector<QString> out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(column));
  return out;
}

TEST(SignVerWindowTest, RowsSortingTipsAndLayout) {
  App();
  vardec::ui::ModuleDialogsService service;
  std::vector<int> viewed;
  vardec::SignVerContent content = ThreeSigners();
  content.view = [&](int slot) { viewed.push_back(slot); };
  // Into the test's own folder: builds beside this one run the same test at the same time.
  const auto png = std::filesystem::current_path() / "vardec_sign_ver_dialog.png";
  std::filesystem::remove(png);
  WhenShown([&](QDialog* dialog) {
    auto* list = dialog->findChild<QTreeWidget*>("signatures");
    ASSERT_NE(list, nullptr);
    // Newest first at the first opening.
    EXPECT_EQ(Column(list, 0), (std::vector<QString>{"2.", "3.", "1."}));
    QTreeWidgetItem* broken = list->topLevelItem(0);
    EXPECT_EQ(broken->toolTip(0).toStdU16String(), content.rows[1].tip);
    EXPECT_EQ(broken->foreground(1).color(), QColor(160, 0, 0));
    EXPECT_EQ(list->topLevelItem(1)->toolTip(2), QString("Platný podpis."));
    // The tips come at once, the invalid signature's whole text.
    QWidget* viewport = list->viewport();
    EXPECT_EQ(viewport->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, viewport), 0);
    const QPoint at = list->visualItemRect(broken).center();
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), broken->toolTip(0));
    QToolTip::hideText();
    // The symbols: red for the broken signer, green for the others.
    const QImage red = broken->icon(0).pixmap(16, 16).toImage();
    EXPECT_GT(qRed(red.pixel(8, 3)), 150);
    const QImage green = list->topLevelItem(1)->icon(0).pixmap(16, 16).toImage();
    bool any_green = false;
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 16; ++y) any_green |= qGreen(green.pixel(x, y)) > 100 && qRed(green.pixel(x, y)) < 50;
    EXPECT_TRUE(any_green);
    EXPECT_TRUE(dialog->grab().save(QString::fromStdString(png.string()), "PNG"));
    // The time heading again: oldest first; the certificate heading: ascending by text.
    list->header()->sectionClicked(2);
    EXPECT_EQ(Column(list, 0), (std::vector<QString>{"1.", "3.", "2."}));
    list->header()->sectionClicked(1);
    EXPECT_EQ(Column(list, 1), (std::vector<QString>{"", "Adam", "Jan"}));
    list->header()->sectionClicked(0);
    list->header()->sectionClicked(0);
    EXPECT_EQ(Column(list, 0), (std::vector<QString>{"3.", "2.", "1."}));
    // The hand only over a certificate cell that has a certificate.
    list->itemEntered(list->topLevelItem(0), 1);  // 3., Adam
    EXPECT_EQ(list->viewport()->cursor().shape(), Qt::PointingHandCursor);
    list->itemEntered(list->topLevelItem(1), 1);  // 2., no certificate
    EXPECT_EQ(list->viewport()->cursor().shape(), Qt::ArrowCursor);
    list->itemEntered(list->topLevelItem(0), 2);  // 3., its time
    EXPECT_EQ(list->viewport()->cursor().shape(), Qt::ArrowCursor);
    // The certificate cell of a row without a certificate opens nothing.
    list->itemClicked(list->topLevelItem(1), 1);  // 2., no certificate
    list->itemClicked(list->topLevelItem(0), 1);  // 3., Adam
    list->setColumnWidth(1, 200);
    dialog->reject();  // Escape
  });
  const auto answer = service.Show(Request(vardec::kSignVerDialog, content));
  EXPECT_EQ(answer.result, IDCANCEL);
  EXPECT_EQ(viewed, std::vector<int>{2});
  const auto* layout = std::any_cast<vardec::SignVerLayout>(&answer.details);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->widths[1], 200);
  EXPECT_EQ(layout->sortColumn, 0);
  EXPECT_FALSE(layout->ascending);
  ASSERT_TRUE(std::filesystem::exists(png));
  EXPECT_GT(std::filesystem::file_size(png), 100u);
  RecordProperty("screenshot", png.string());
}

// The sort mark points up when the smaller comes first (ascending) and down otherwise, in the
// sort column only.
TEST(SignVerWindowTest, TheSortMarkPointsUpWhenAscending) {
  App();
  vardec::ui::ModuleDialogsService service;
  const struct {
    const char* what;
    std::vector<int> clicks;  // headings clicked after opening
    int column;               // the sort column then
    bool up;
  } rows[] = {
      {"at the first opening: the time, newest first", {}, 2, false},
      {"the time again: oldest first", {2}, 2, true},
      {"the certificate: ascending", {1}, 1, true},
      {"the certificate twice: descending", {1, 1}, 1, false},
      {"the number: ascending", {0}, 0, true},
      {"the number twice: descending", {0, 0}, 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    WhenShown([&](QDialog* dialog) {
      auto* list = dialog->findChild<QTreeWidget*>("signatures");
      ASSERT_NE(list, nullptr);
      for (int column : row.clicks) list->header()->sectionClicked(column);
      for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(SortMarkPointsUp(list, c),
                  c == row.column ? std::optional<bool>(row.up) : std::nullopt);
      }
      dialog->reject();
    });
    service.Show(Request(vardec::kSignVerDialog, ThreeSigners()));
  }
}

TEST(DefaultOptionsWindowTest, EditedTextsComeBackOnOkOnly) {
  App();
  vardec::ui::ModuleDialogsService service;
  vardec::DefaultOptionsContent content{u"Server časové autority:", u"Politika časové autority:",
                                        u"&Storno", u"https://a.test/cgi-bin/razitko.cgi", u"1.2.3"};
  WhenShown([](QDialog* dialog) {
    auto* server = dialog->findChild<QLineEdit*>("server");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->text(), QString("https://a.test/cgi-bin/razitko.cgi"));
    server->setText("https://b.test/");
    dialog->accept();
  });
  auto answer = service.Show(Request(vardec::kDefaultOptionsDialog, content));
  ASSERT_EQ(answer.result, IDOK);
  const auto* result = std::any_cast<vardec::DefaultOptionsResult>(&answer.details);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->server, u"https://b.test/");
  EXPECT_EQ(result->policy, u"1.2.3");
  WhenShown([](QDialog* dialog) { dialog->reject(); });
  answer = service.Show(Request(vardec::kDefaultOptionsDialog, content));
  EXPECT_EQ(answer.result, IDCANCEL);
  EXPECT_FALSE(answer.details.has_value());
}

TEST(FileNameWindowTest, CancelGivesNoPaths) {
  App();
  vardec::ui::ModuleDialogsService service;
  vardec::FileNameContent content;
  content.filters = {{u"Texty", u"*.txt"}};
  WhenShown([](QDialog* dialog) { dialog->reject(); });
  const auto answer = service.Show(Request(vardec::kFileNameDialog, content));
  EXPECT_EQ(answer.result, IDCANCEL);
  EXPECT_FALSE(answer.details.has_value());
}

// Every text of the three windows fits its control with the machine's fonts, the results list's
// cells too, whatever widths were stored.
TEST(ModuleDialogsWindowTest, NoTextIsCutOff) {
  App();
  vardec::ui::ModuleDialogsService service;
  vardec::DefaultOptionsContent options;
  options.serverLabel = u"Server časové autority:";
  options.policyLabel = u"Politika časové autority:";
  options.server = u"https://tsa.example/cgi-bin/razitko.cgi";
  options.policy = u"1.3.6.1.4.1.23624.1.1.50.3.0";
  options.cancel = u"&Storno";
  vardec::NoCertContent no_cert;
  no_cert.secondLine = u"Další informace získáte u vaší certifikační autority.";
  // Stored widths narrower than a number or a time.
  vardec::SignVerContent narrow = ManySigners();
  narrow.layout.widths[0] = 8;
  narrow.layout.widths[2] = 40;
  platform::ui::DialogRequest requests[] = {
      Request(vardec::kSignVerDialog, ThreeSigners()),
      Request(vardec::kSignVerDialog, narrow),
      Request(vardec::kDefaultOptionsDialog, options),
      Request(vardec::kNoCertDialog, no_cert),
  };
  requests[3].text =
      u"Pro úspěšné dokončení požadované kryptografické operace musíte mít nainstalován vhodný "
      u"certifikát.";
  for (const auto& request : requests) {
    SCOPED_TRACE(request.kind);
    WhenShown([](QDialog* dialog) {
      for (const std::string& cut : nodrim_testing::ClippedTexts(dialog)) ADD_FAILURE() << cut;
      dialog->reject();
    });
    service.Show(request);
  }
}

}  // namespace
