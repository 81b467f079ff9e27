// Tests of the communication dialog's window under Qt's offscreen platform: its layout and
// texts, the paint report, the band's pixels, close requests, and a screenshot.
#include "portal/ui/progress_dialog_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>

#include "portal/base/progress_band.h"
#include "tests/support/clipped_texts.h"

namespace tarvelo::ui {
namespace {

// Counts the reports; FormCloseQuery answers false, so a close request is always refused.
class FakeEvents final : public ProgressWindowEvents {
 public:
  void FormPaint() override { ++paints; }
  bool FormCloseQuery() override {
    ++close_queries;
    return false;
  }
  int paints = 0;
  int close_queries = 0;
};

// One application for the whole test binary, never destroyed; argc and argv are static because Qt
// keeps referring to them.
QApplication& App() {
  static int argc = 1;
  static char name[] = "tarvelo_ui_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Processes events until `done` holds or a generous number of rounds has passed.
template <typename Done>
void ProcessUntil(Done done) {
  // At most 200 rounds of up to 10 ms each, so a paint that never comes fails the following
  // assertion instead of hanging.
  for (int i = 0; i < 200 && !done(); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

TEST(ProgressDialogTest, HasTheCaptionLabelAndPlaces) {
  // The application must exist before any widget is made.
  App();
  FakeEvents events;
  ProgressDialog dialog(&events);
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Komunikace s Tarvelo"));
  EXPECT_EQ(dialog.label()->text(),
            QString::fromUtf8("Probíhá komunikace s Tarvelo, čekejte, prosím."));
  EXPECT_EQ(dialog.size(), QSize(292, 52));
  EXPECT_FALSE(dialog.windowIcon().isNull()) << "the dialog has its own icon";
  EXPECT_EQ(dialog.label()->geometry(), QRect(24, 16, 247, 13));
  // The band keeps the place its constructor set; the expected size shows a band 269 columns wide
  // and 5 rows high.
  EXPECT_EQ(dialog.band()->geometry(), QRect(12, 36, 269, 5));
  EXPECT_LE(QFontMetrics(dialog.label()->font()).horizontalAdvance(dialog.label()->text()), 247)
      << "the whole text fits its place";
  dialog.show();
  // Each text the helper reports as clipped in the shown dialog becomes a failure.
  for (const std::string& cut : nodrim_testing::ClippedTexts(&dialog)) ADD_FAILURE() << cut;
}

TEST(ProgressDialogTest, ReportsPaintsAndDrawsTheBand) {
  App();
  FakeEvents events;
  ProgressDialog dialog(&events);
  dialog.Show();
  // Waits for the first paint, so the paint report is checked before the band is set.
  ProcessUntil([&] { return events.paints > 0; });
  ASSERT_GT(events.paints, 0) << "the first paint is reported to the logic";

  const RgbColor face = dialog.ButtonFaceColor();
  dialog.SetBand(BandFrame(kBandWidth, 0, face));
  QImage shot = dialog.grab().toImage();
  std::filesystem::path png = std::filesystem::current_path() / "tarvelo_progress_dialog.png";
  // The screenshot is written in the current directory, and its path is printed and recorded as a
  // test property.
  ASSERT_TRUE(shot.save(QString::fromStdString(png.string()), "PNG"));
  std::cout << "screenshot: " << png.string() << std::endl;
  RecordProperty("screenshot", png.string());

  // Expected colours worked out by hand: the band spans columns 33 to 234 of the image,
  // fading over 101 columns each way; channel = face + ceil((0 - face) * k / 101).
  auto fade = [&](int k, BYTE channel) {
    // With a face channel of 240 and k = 51: 240 * 51 / 101 is about 121.19, ceil(-121.19) is
    // -121, so the expected channel is 119.
    double step = (0.0 - channel) * k / 101.0;
    return static_cast<int>(channel + static_cast<int>(std::ceil(step)));
  };
  struct Case {
    int column;
    int red, green, blue;
    const char* why;
  } cases[] = {
      {0, face.red, face.green, face.blue, "left of the band: button face"},
      {33, face.red, face.green, face.blue, "first band column: the gradient's start"},
      {84, fade(51, face.red), fade(51, face.green), fade(51, face.blue), "half way down"},
      {134, 0, 0, 0, "centre: black"},
      {235, face.red, face.green, face.blue, "right of the band: button face"},
      {268, face.red, face.green, face.blue, "last column"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (int row = 0; row < kBandHeight; ++row) {
      // Image pixels are offset by the band's place in the dialog, 12 across and 36 down; every
      // band row is checked.
      QColor pixel = shot.pixelColor(12 + c.column, 36 + row);
      EXPECT_EQ(pixel.red(), c.red) << "column " << c.column << " row " << row;
      EXPECT_EQ(pixel.green(), c.green);
      EXPECT_EQ(pixel.blue(), c.blue);
    }
  }

  // Scrolled by 140 columns, the black centre sits at 134 + 140 - 269 = 5.
  dialog.SetBand(BandFrame(kBandWidth, 140, face));
  QImage moved = dialog.grab().toImage();
  // Row 38 is the band's middle row of 36 to 40.
  EXPECT_EQ(moved.pixelColor(12 + 5, 38), QColor(0, 0, 0));
  dialog.Hide();
}

TEST(ProgressDialogTest, CloseRequestsGoToTheLogicAndTheWindowStays) {
  App();
  FakeEvents events;
  ProgressDialog dialog(&events);
  dialog.Show();
  ProcessUntil([&] { return events.paints > 0; });
  // close() returns false because closeEvent ignores the event after asking the logic once.
  EXPECT_FALSE(dialog.close()) << "the window never closes itself";
  EXPECT_EQ(events.close_queries, 1);
  EXPECT_TRUE(dialog.isVisible());
  // Only Hide takes the window away.
  dialog.Hide();
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace tarvelo::ui
