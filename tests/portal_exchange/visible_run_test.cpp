// A visible filing under Qt's offscreen platform against a gateway that takes its time: the
// progress dialog stays alive and its band moves while the worker waits, the filing then
// succeeds. Screenshots of the dialog are saved under the build's Testing folder and their
// paths printed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/portal_exchange/exchange_fixture.h"

namespace {

using exchange_testing::Filing;
using exchange_testing::PortalExchangeTest;
using exchange_testing::Utf8;
using gateway_testing::TestGateway;
using tarvelo::testing::CallStrings;

QApplication& App() {
  static int argc = 1;
  static char name[] = "portal_visible_run_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Takes a screenshot of the progress dialog at each of `times_ms` after its first paint.
class DialogCamera final : public QObject {
 public:
  DialogCamera(std::filesystem::path folder, std::vector<int> times_ms)
      : folder_(std::move(folder)), times_ms_(std::move(times_ms)) {
    App().installEventFilter(this);
  }
  ~DialogCamera() override { App().removeEventFilter(this); }

  std::vector<QImage> shots;
  std::vector<std::filesystem::path> files;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(object);
    if (event->type() == QEvent::Paint && !started_ && widget != nullptr && widget->isWindow() &&
        widget->windowTitle() == QString::fromUtf8("Komunikace s Tarvelo")) {
      started_ = true;
      QPointer<QWidget> window(widget);
      for (int at : times_ms_) {
        QTimer::singleShot(at, [this, window, at] {
          if (window == nullptr) return;
          QImage shot = window->grab().toImage();
          const std::filesystem::path file =
              folder_ / ("progress-" + std::to_string(at) + "ms.png");
          if (shot.save(QString::fromStdString(file.string()), "PNG")) {
            std::cout << "screenshot: " << file.string() << std::endl;
            files.push_back(file);
          }
          shots.push_back(std::move(shot));
        });
      }
    }
    return false;
  }

 private:
  std::filesystem::path folder_;
  std::vector<int> times_ms_;
  bool started_ = false;
};

TEST_F(PortalExchangeTest, VisibleRunShowsProgressWhileTheGatewayDelays) {
  App();
  const std::filesystem::path folder =
      testing_support::BinaryDir() / "Testing" / "Artefacts" / "portal_visible_run";
  std::filesystem::create_directories(folder);
  TestGateway gateway({.fault = "delay", .delay_seconds = 4});
  ASSERT_GT(gateway.port(), 0);
  DialogCamera camera(folder, {600, 1800, 3000});
  Filing filing;
  filing.visible = true;
  CallStrings out;
  EXPECT_EQ(RunNonVis(gateway, filing, out), S_OK);
  EXPECT_EQ(Utf8(out.chyba.view()), "0");
  EXPECT_EQ(out.id_podani, 4711);
  EXPECT_EQ(Utf8(out.varovani.view()), "");
  ASSERT_EQ(camera.shots.size(), 3u) << "the dialog was open while the gateway waited";
  EXPECT_EQ(camera.files.size(), 3u);
  EXPECT_NE(camera.shots[0], camera.shots[1]) << "the progress band moves";
  EXPECT_NE(camera.shots[1], camera.shots[2]) << "the progress band moves";
  RecordProperty("screenshots", folder.string());
}

}  // namespace
