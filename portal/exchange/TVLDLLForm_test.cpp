// The communication dialog's logic on the std-only loop: the start after the first paint, the
// probe of the crypto module (through registered test doubles of both interface layouts), the
// band, the compression warning, the timers and their timing, and the rule that the first
// outcome stands. No display; a manual clock wherever no worker runs.
#include "portal/exchange/TVLDLLForm.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crypt/testing/trusted_test_pki.h"
#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"
#include "platform/ui/std_event_loop.h"
#include "portal/base/progress_band.h"
#include "portal/exchange/TVLKomunikace.h"
#include "portal/testing/portal_test_support.h"
#include "portal/text/text_case.h"
#include "tests/gateway/test_gateway.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_user_state.h"

namespace tarvelo {
namespace {

using std::chrono::milliseconds;
using testing::BuiltModule;
using testing::RegisterModule;

std::string Utf8(std::u16string_view text) { return platform::text::Utf16ToUtf8(text); }

// A window that records what the dialog asks of it; showing it counts as its first paint.
class FakeWindow final : public ProgressWindow {
 public:
  explicit FakeWindow(ProgressWindowEvents* events) : events_(events) {}
  void Show() override {
    visible = true;
    ++shows;
    events_->FormPaint();
  }
  void Hide() override { visible = false; }
  void SetBand(const std::vector<RgbColor>& columns) override { frames.push_back(columns); }
  void SetBusyCursor(bool busy) override { busy_cursor = busy; }
  RgbColor ButtonFaceColor() override { return {200, 100, 50}; }

  bool visible = false;
  int shows = 0;
  bool busy_cursor = false;
  std::vector<std::vector<RgbColor>> frames;

 private:
  ProgressWindowEvents* events_;
};

// The last CfgCodePageNumber the registered double of `layout` received, -1 when none.
int DoubleCodePage(int layout) {
  std::string path = BuiltModule("libpalvex_double" + std::to_string(layout) + ".so").string();
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) return -1;
  auto* last = reinterpret_cast<int (*)()>(::dlsym(module, "palvex_double_last_code_page"));
  int value = last != nullptr ? last() : -1;
  ::dlclose(module);
  return value;
}

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The watchdog's text names the thread's last error: each test starts with none, whatever
    // ran before it in this process.
    ::SetLastError(0);
    file_ = state_.root() / "vstup.txt";
    ASSERT_TRUE(testing_support::WriteFileBytes(file_, "data"));
  }

  // Registers the double of `layout` (50 or 42) as the crypto module.
  void RegisterCryptoDouble(int layout) {
    ASSERT_TRUE(RegisterModule(BuiltModule("libpalvex_double" + std::to_string(layout) + ".so")));
  }

  // A dialog filled as RunOperation fills it for a visible filing of one file.
  void Fill(TfrmTVLDLL& form) {
    form.FZP = u"PILOT";
    form.FSluzba = u"VYU";
    form.FDataIn = platform::text::Utf8ToUtf16(file_.string());
    form.FTimeOut = 30;
    form.FStartPending = true;
    form.ZipMaster.DllName = "libtarvelo-no-such-zip.so.0";
  }

  testing_support::ScopedUserState state_;
  std::filesystem::path file_;
  platform::ui::ManualLoopClock clock_;
};

TEST_F(FormTest, ProbeFindsTheLayoutTheRegisteredModuleOffers) {
  EXPECT_EQ(ProbeCryptoModule(8), 0) << "nothing registered";
  RegisterCryptoDouble(42);
  EXPECT_EQ(ProbeCryptoModule(7), 42) << "a 4.2 module is never called at the newer positions";
  EXPECT_EQ(DoubleCodePage(42), 7) << "the probe sets the code page number";
  RegisterCryptoDouble(50);
  EXPECT_EQ(ProbeCryptoModule(8), 50);
  EXPECT_EQ(DoubleCodePage(50), 8);
  ::setenv("PALVEX_DOUBLE_ABOUT_FAILS", "1", 1);
  EXPECT_EQ(ProbeCryptoModule(8), 0) << "About must answer";
  ::unsetenv("PALVEX_DOUBLE_ABOUT_FAILS");
}

// A visible exchange that passes every check: it starts on the first paint, draws the band,
// warns about the missing compression library, starts the worker, whose post finds nobody
// listening (-1011), and closes 2000 ms after that outcome, refusing the user's close request
// meanwhile. The worker runs in real time, so these tests do too.
TEST_F(FormTest, VisibleExchangeStartsAfterPaintAndClosesTwoSecondsAfterItsOutcome) {
  RegisterCryptoDouble(50);
  TfrmTVLDLL form;
  Fill(form);
  form.FXMLVyzva = u"  debug:HTTPS://127.0.0.1:9/brana  ";
  platform::ui::StdEventLoop loop;
  FakeWindow window(&form);
  bool close_refused = false;
  loop.SetTimer(milliseconds(1000), platform::ui::TimerMode::kOneShot, [&] {
    close_refused = !static_cast<ProgressWindowEvents&>(form).FormCloseQuery();
  });

  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(form.ShowModalOn(loop, &window), mrCancel);

  EXPECT_GE(std::chrono::steady_clock::now() - began, milliseconds(2000));
  EXPECT_TRUE(close_refused) << "a running exchange cannot be closed";
  EXPECT_EQ(Utf8(form.FChyba), "-1011");
  EXPECT_EQ(Utf8(form.FDataOut), "Server Tarvelo není dostupný.");
  EXPECT_EQ(Utf8(form.FInternalWarning), "Komprimační DLL knihovna není k dispozici.\r\n")
      << "the worker's empty internal warning still adds its line break";
  EXPECT_EQ(form.FCryptoModuleVersion, 50);
  EXPECT_EQ(form.FCodePageNo, 8) << "VYU travels in cp852";
  EXPECT_EQ(form.FGatewayUrl, "HTTPS://127.0.0.1:9/brana") << "redirected";
  EXPECT_EQ(form.FCertUrl, "https://pilot.tarvelo.example/portal_sign.pem")
      << "the certificate URL is never redirected";
  EXPECT_EQ(form.FTimeoutMs, 30000);
  EXPECT_TRUE(form.FXMLVyzvaBytes.starts_with("<?xml version=\"1.0\" encoding=\"cp852\"?>\n"))
      << "the request as built";
  EXPECT_EQ(form.FileList(), std::vector<std::string>{file_.string()});
  EXPECT_TRUE(form.FCanClose) << "closable again once closed";
  EXPECT_FALSE(form.FRunning);
  EXPECT_FALSE(window.visible);
  // The first frame at once, then one every 50 ms while the dialog was open.
  ASSERT_GE(window.frames.size(), 2u);
  EXPECT_EQ(window.frames[0], BandFrame(kBandWidth, 0, {200, 100, 50}));
  EXPECT_EQ(window.frames[1], BandFrame(kBandWidth, 5, {200, 100, 50}));
}

TEST_F(FormTest, HiddenExchangeStartsAtOnceAndNeverDrawsTheBand) {
  RegisterCryptoDouble(42);
  // Nobody listens on the pilot's gateway here.
  ::setenv("TARVELO_GATEWAY_HOST_PILOT", "127.0.0.1:9", 1);
  TfrmTVLDLL form;
  Fill(form);
  form.FNonVis = true;
  form.FTimeOut = -5;
  platform::ui::StdEventLoop loop;
  EXPECT_EQ(form.ShowModalOn(loop, nullptr), mrCancel);
  EXPECT_EQ(Utf8(form.FChyba), "-1011");
  EXPECT_EQ(form.FCryptoModuleVersion, 42);
  EXPECT_EQ(form.FTimeoutMs, 300000) << "a time-out of 0 or less means 300 s";
  EXPECT_EQ(form.FGatewayUrl, "https://127.0.0.1:9/kom_brana.phtml");

  // With a window, a hidden exchange hides it and still draws nothing.
  TfrmTVLDLL with_window;
  Fill(with_window);
  with_window.FNonVis = true;
  FakeWindow window(&with_window);
  platform::ui::StdEventLoop loop2;
  EXPECT_EQ(with_window.ShowModalOn(loop2, &window), mrCancel);
  EXPECT_TRUE(window.frames.empty());
  EXPECT_FALSE(window.visible);
  ::unsetenv("TARVELO_GATEWAY_HOST_PILOT");
}

// A failed check closes at once, without waiting for any timer.
TEST_F(FormTest, FailedCheckClosesAtOnce) {
  TfrmTVLDLL form;
  Fill(form);
  form.FZP = u"NIKDO";
  platform::ui::StdEventLoop loop(&clock_);
  FakeWindow window(&form);
  EXPECT_EQ(form.ShowModalOn(loop, &window), mrCancel);
  EXPECT_EQ(clock_.Elapsed(), milliseconds(0));
  EXPECT_EQ(Utf8(form.FChyba), "-1001");
  EXPECT_TRUE(window.frames.empty()) << "the band starts only after the checks";
}

// The watchdog fires 3000 ms after the worker was started without reporting; the dialog closes
// 2000 ms later as failed, and a late success cannot overturn that.
TEST_F(FormTest, WatchdogFailsTheExchangeAndALateSuccessDoesNotCount) {
  TfrmTVLDLL form;
  platform::ui::StdEventLoop loop(&clock_);
  loop.Post([&] {
    form.FThreadStarted = true;
    form.FCanClose = false;
    form.TimerFallback.SetEnabled(true);
  });
  loop.SetTimer(milliseconds(4000), platform::ui::TimerMode::kOneShot,
                [&] { form.FinishSuccess(); });
  EXPECT_EQ(form.ShowModalOn(loop, nullptr), mrCancel);
  EXPECT_EQ(clock_.Elapsed(), milliseconds(5000));
  EXPECT_EQ(Utf8(form.FChyba), "-1020");
  EXPECT_EQ(Utf8(form.FDataOut), "Thread not created");
}

// A real worker that starts after the watchdog: the call fails with -1020 and the worker, once
// it runs, sends nothing (the test gateway receives no request); one that starts in time files
// as usual. The worker's start is delayed by the test hook, as a loaded system delays it.
TEST_F(FormTest, AWorkerStartedAfterTheWatchdogSendsNothing) {
  RegisterCryptoDouble(50);
  ASSERT_NO_FATAL_FAILURE(crypt_testing::TrustTestPki());
  struct Case {
    milliseconds start_delay;
    bool files;  // the gateway receives the filing
    const char* why;
  } cases[] = {
      {milliseconds(0), true, "a worker in time posts the filing"},
      {milliseconds(4000), false, "a worker 4 s late finds -1020 settled and posts nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    gateway_testing::TestGateway gateway;
    ASSERT_GT(gateway.port(), 0);
    SetWorkerStartDelayForTesting(c.start_delay);
    {
      TfrmTVLDLL form;
      Fill(form);
      form.FNonVis = true;
      form.FXMLVyzva = u"DEBUG:" + platform::text::Utf8ToUtf16(gateway.Url("/kom_brana.phtml"));
      platform::ui::StdEventLoop loop;
      const INT_PTR result = form.ShowModalOn(loop, nullptr);
      if (!c.files) {
        EXPECT_EQ(result, mrCancel);
        EXPECT_EQ(Utf8(form.FChyba), "-1020");
        EXPECT_EQ(form.FIDPodani, 0);
      } else {
        EXPECT_NE(Utf8(form.FChyba), "-1020");
      }
    }  // the dialog joins its worker as it goes: whatever it would send is sent by now
    SetWorkerStartDelayForTesting(milliseconds(0));
    int posts = 0;
    for (const gateway_testing::RecordedRequest& request : gateway.Requests()) {
      if (gateway_testing::FirstValue(request, "method") == "POST") ++posts;
    }
    EXPECT_EQ(posts, c.files ? 1 : 0);
  }
}

// The watchdog's message names the thread's last system error with the system's text for it,
// in the user's language.
TEST_F(FormTest, WatchdogNamesTheLastSystemError) {
  struct Case {
    DWORD error;
    const char* locale;
    const char* data_out;
  } cases[] = {
      {0, "C", "Thread not created"},
      {5, "cs_CZ.UTF-8", "Thread not created. Err 5: Přístup byl odepřen."},
      {5, "C", "Thread not created. Err 5: Access is denied."},
      {8, "sk_SK.UTF-8",
       "Thread not created. Err 8: Na dokončenie operácie nie je dostatok pamäte."},
      {57005, "C", "Thread not created. Err 57005"},  // a number the system has no text for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_out);
    const testing_support::ScopedEnv locale("LC_ALL", c.locale);
    TfrmTVLDLL form;
    platform::ui::StdEventLoop loop(&clock_);
    loop.Post([&] {
      form.FThreadStarted = true;
      form.FCanClose = false;
      form.TimerFallback.SetEnabled(true);
      ::SetLastError(c.error);
    });
    EXPECT_EQ(form.ShowModalOn(loop, nullptr), mrCancel);
    EXPECT_EQ(Utf8(form.FChyba), "-1020");
    EXPECT_EQ(Utf8(form.FDataOut), c.data_out);
  }
}

// A worker that reports success in time: the watchdog is off and the dialog closes as OK 2000
// ms after the report.
TEST_F(FormTest, SuccessClosesAsOkTwoSecondsLater) {
  TfrmTVLDLL form;
  platform::ui::StdEventLoop loop(&clock_);
  loop.Post([&] {
    form.FThreadStarted = true;
    form.TimerFallback.SetEnabled(true);
  });
  loop.SetTimer(milliseconds(100), platform::ui::TimerMode::kOneShot,
                [&] { form.DisableFallbackTimer(); });
  loop.SetTimer(milliseconds(500), platform::ui::TimerMode::kOneShot,
                [&] { form.FinishSuccess(); });
  EXPECT_EQ(form.ShowModalOn(loop, nullptr), mrOk);
  EXPECT_EQ(clock_.Elapsed(), milliseconds(2500));
}

TEST(FormHelpersTest, SplitListText) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> items;
    const char* why;
  } cases[] = {
      {u"a.xml | b.xml |", {u"a.xml", u"b.xml"}, "blanks round the bar; a trailing bar"},
      {u"a||b", {u"a", u"", u"b"}, "two bars in a row give an empty item"},
      {u"one", {u"one"}, "no bar"},
      {u"", {u""}, "empty text: one empty item (callers check for empty text first)"},
      {u"|x", {u"", u"x"}, "a leading bar gives an empty first item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(SplitListText(c.text), c.items);
  }
}

TEST(FormHelpersTest, RedirectionUrl) {
  struct Case {
    std::u16string text;
    std::string url;
    const char* why;
  } cases[] = {
      {u"  debug:https://10.0.0.1/x  ", "https://10.0.0.1/x", "lower case, blanks round it"},
      {u"DEBUG:   http://h/", "", "the URL must follow the colon at once"},
      {u"DEBUG:HtTp://h/", "HtTp://h/", "HTTP in any case"},
      {u"DEBUG:ftp://h/", "", "not HTTP"},
      {u"DEBUG:", "", "nothing after the marker"},
      {u"<xml/>", "", "an ordinary value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(RedirectionUrl(c.text), c.url);
  }
}

TEST(FormHelpersTest, TimeoutsAndIntegers) {
  EXPECT_EQ(TimeoutMilliseconds(0), 300000);
  EXPECT_EQ(TimeoutMilliseconds(-1), 300000);
  EXPECT_EQ(TimeoutMilliseconds(30), 30000);
  EXPECT_EQ(TimeoutMilliseconds(32767), 32767000);
  struct Case {
    std::u16string text;
    INT value;
  } cases[] = {{u"12", 12}, {u"-3", -3}, {u"+4", 4},         {u"abc", 0},
               {u"5x", 0},  {u"", 0},    {u"99999999999", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    EXPECT_EQ(StrToIntDef(c.text, 0), c.value);
  }
}

TEST(FormHelpersTest, BandFrameColumns) {
  const RgbColor face{240, 240, 240};
  std::vector<RgbColor> frame = BandFrame(kBandWidth, 0, face);
  ASSERT_EQ(frame.size(), 269u);
  // Band 202 columns (269 x 0.75 = 201.75), half 101, left 33; channel values worked out as
  // 240 + ceil(-240 x k / 101) and ceil(240 x k / 101).
  struct Case {
    int column;
    BYTE value;
    const char* why;
  } cases[] = {
      {32, 240, "left of the band"},         {33, 240, "first gradient, k = 0"},
      {34, 238, "k = 1: 240 - 2.37..."},     {133, 3, "k = 100: 240 - 237.6..."},
      {134, 0, "second gradient, k = 0"},    {135, 3, "k = 1: ceil(2.37...)"},
      {234, 238, "k = 100: ceil(237.6...)"}, {235, 240, "right of the band"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(frame[c.column], (RgbColor{c.value, c.value, c.value})) << "column " << c.column;
  }
  // Scrolled: the image is the frame rotated right, wrapping round.
  std::vector<RgbColor> moved = BandFrame(kBandWidth, 200, face);
  EXPECT_EQ(moved[(134 + 200) % 269], (RgbColor{0, 0, 0}));
  EXPECT_EQ(moved[200], frame[0]);
  EXPECT_EQ(NextBandOffset(0, 269), 5);
  EXPECT_EQ(NextBandOffset(260, 269), 265);
  EXPECT_EQ(NextBandOffset(265, 269), 0) << "270 >= 269 wraps to 0";
}

TEST(FormHelpersTest, UpperCase) {
  struct Case {
    std::u16string text, upper;
    const char* why;
  } cases[] = {
      {u"pilot-tvl", u"PILOT-TVL", "ASCII"},
      {u"žluťoučký kůň", u"ŽLUŤOUČKÝ KŮŇ", "Czech letters"},
      {u" tvl", u" TVL", "blanks stay (not trimmed)"},
      {u"straße", u"STRAßE", "one character to one: no expansion"},
      {u"\xD801\xDC28", u"\xD801\xDC00", "a letter outside the basic plane (Deseret)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(UpperCase(c.text), c.upper);
  }
}

}  // namespace
}  // namespace tarvelo
