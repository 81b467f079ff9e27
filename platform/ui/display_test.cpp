// Whether a display counts as usable, and what happens without one: message boxes return 0,
// loops are the std-only kind, registered services are not asked.
#include "platform/ui/display.h"

#include <gtest/gtest.h>

#include "platform/ui/dialog_service.h"
#include "platform/ui/message_box.h"
#include "platform/ui/std_event_loop.h"
#include "tests/support/scoped_env.h"

namespace platform::ui {
namespace {

TEST(DisplayTest, EnvironmentDecides) {
  struct Case {
    const char* display;
    const char* wayland;
    const char* qpa;
    bool expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},          // nothing at all
      {"", "", "", false},                         // empty values count as unset
      {":0", nullptr, nullptr, true},              // an X11 display
      {nullptr, "wayland-0", nullptr, true},       // a Wayland display
      {nullptr, nullptr, "offscreen", true},       // tests ask for offscreen explicitly
      {nullptr, nullptr, "offscreen:fontengine=freetype", true},  // with platform options
      {nullptr, nullptr, "xcb", false},            // a real platform still needs a display
      {nullptr, nullptr, "offscreenish", false},   // only the offscreen platform itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "DISPLAY=" << (c.display ? c.display : "(unset)")
                                    << " WAYLAND_DISPLAY=" << (c.wayland ? c.wayland : "(unset)")
                                    << " QT_QPA_PLATFORM=" << (c.qpa ? c.qpa : "(unset)"));
    testing_support::ScopedEnv env;
    env.Set("DISPLAY", c.display);
    env.Set("WAYLAND_DISPLAY", c.wayland);
    env.Set("QT_QPA_PLATFORM", c.qpa);
    EXPECT_EQ(DisplayAvailable(), c.expected);
  }
}

// Answers every request with IDRETRY and counts them.
class CountingService : public DialogService {
 public:
  DialogAnswer Show(const DialogRequest& request) override {
    ++calls;
    last_kind = request.kind;
    DialogAnswer answer;
    answer.result = IDRETRY;
    return answer;
  }
  int calls = 0;
  std::string last_kind;
};

TEST(DisplayTest, WithoutDisplayNoDialogIsShown) {
  testing_support::ScopedEnv env;
  env.NoDisplay();
  CountingService service;
  RegisterDialogService("test.kind", &service);
  RegisterDialogService(kMessageBoxDialog, &service);

  EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_OKCANCEL), 0);
  DialogRequest request;
  request.kind = "test.kind";
  EXPECT_EQ(ShowDialog(request).result, 0);
  EXPECT_EQ(service.calls, 0);

  std::unique_ptr<EventLoop> loop = CreateEventLoop();
  EXPECT_NE(dynamic_cast<StdEventLoop*>(loop.get()), nullptr);

  UnregisterDialogService("test.kind");
  UnregisterDialogService(kMessageBoxDialog);
}

TEST(DisplayTest, RegisteredServiceShowsItsKindWhenADisplayIsUsable) {
  testing_support::ScopedEnv env;
  env.Set("QT_QPA_PLATFORM", "offscreen");
  CountingService service;
  RegisterDialogService("test.kind", &service);
  DialogRequest request;
  request.kind = "test.kind";
  EXPECT_EQ(ShowDialog(request).result, IDRETRY);
  request.kind = "test.other";  // nobody shows this kind
  EXPECT_EQ(ShowDialog(request).result, 0);
  UnregisterDialogService("test.kind");
  request.kind = "test.kind";
  EXPECT_EQ(ShowDialog(request).result, 0);
  EXPECT_EQ(service.calls, 1);
  EXPECT_EQ(service.last_kind, "test.kind");
}

TEST(DisplayTest, StdLoopRequestedExplicitlyEvenWithADisplay) {
  testing_support::ScopedEnv env;
  env.Set("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<EventLoop> loop = CreateEventLoop(LoopKind::kStd);
  EXPECT_NE(dynamic_cast<StdEventLoop*>(loop.get()), nullptr);
}

}  // namespace
}  // namespace platform::ui
