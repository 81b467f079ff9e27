// The scripted responder: it sees every request (message boxes included) with its fields, in
// order, answers from its queue, and stacks with earlier responders.
#include "platform/ui/scripted_responder.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/sys/last_error.h"
#include "platform/ui/message_box.h"
#include "platform/win_error.h"
#include "tests/support/scoped_env.h"

namespace platform::ui {
namespace {

// All answers are queued before any box is shown. Because the queue is first in, first out,
// request i receives cases[i].answer.
TEST(ScriptedResponderTest, MessageBoxIsAnsweredAndRecorded) {
  struct Case {
    UINT flags;
    INT_PTR answer;
  };
  const Case cases[] = {
      {MB_OK, IDOK},                                          // the plain box
      {MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, IDCANCEL},  // flags reach the responder whole
      {MB_ABORTRETRYIGNORE | MB_ICONHAND, IDIGNORE},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDYES},
      {MB_YESNO | MB_ICONEXCLAMATION | MB_SYSTEMMODAL, IDNO},
      {MB_RETRYCANCEL | MB_ICONASTERISK, IDRETRY},
  };
  ScriptedDialogs dialogs;
  for (const Case& c : cases) dialogs.QueueResult(c.answer);
  // An arbitrary handle value. The test only checks that it arrives unchanged in each recorded
  // request.
  HWND owner = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flags 0x" << std::hex << c.flags);
    EXPECT_EQ(MessageBoxW(owner, u"Přejete si tuto akci provést?", u"Upozornění", c.flags),
              c.answer);
  }
  std::vector<DialogRequest> requests = dialogs.Requests();
  // Every box reached the responder: six cases, six requests.
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].kind, kMessageBoxDialog);
    EXPECT_EQ(requests[i].owner, owner);
    EXPECT_EQ(requests[i].caption, u"Upozornění");
    EXPECT_EQ(requests[i].text, u"Přejete si tuto akci provést?");
    // The icon, default-button and modality bits arrive together with the button style.
    EXPECT_EQ(requests[i].flags, cases[i].flags);
  }
}

TEST(ScriptedResponderTest, NullTextsAndTheDefaultCaption) {
  ScriptedDialogs dialogs(DialogAnswer{IDOK, {}, {}});
  // Null text and caption do not stop the request: it records caption "Error", an empty text and a
  // null owner.
  EXPECT_EQ(MessageBoxW(nullptr, nullptr, nullptr, MB_OK), IDOK);
  ASSERT_EQ(dialogs.Requests().size(), 1u);
  EXPECT_EQ(dialogs.Requests()[0].caption, u"Error");
  EXPECT_EQ(dialogs.Requests()[0].text, u"");
  EXPECT_EQ(dialogs.Requests()[0].owner, nullptr);
}

TEST(ScriptedResponderTest, UnknownButtonStyleFailsWithoutAsking) {
  ScriptedDialogs dialogs(DialogAnswer{IDOK, {}, {}});
  // Every button style above MB_RETRYCANCEL, up to MB_TYPEMASK, is refused.
  for (UINT style = MB_RETRYCANCEL + 1; style <= MB_TYPEMASK; ++style) {
    SCOPED_TRACE(style);
    // Cleared first, so the following check proves MessageBoxW itself set
    // ERROR_INVALID_MSGBOX_STYLE.
    SetLastError(0);
    EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", style | MB_ICONHAND), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MSGBOX_STYLE));
  }
  // Refused styles are rejected before the responder is asked, so nothing is recorded.
  EXPECT_TRUE(dialogs.Requests().empty());
}

TEST(ScriptedResponderTest, AnswersComeFromTheQueueThenTheFallback) {
  DialogAnswer fallback;
  fallback.result = IDCANCEL;
  ScriptedDialogs dialogs(fallback);
  DialogAnswer typed;
  typed.result = IDOK;
  typed.text = u"1234";
  typed.details = 17;
  dialogs.Queue(typed);

  DialogRequest request;
  request.kind = "test.pin";
  request.details = std::string("token A");
  // The queued answer comes back with its text and its int details intact. The next two requests
  // find the queue empty and get the IDCANCEL fallback.
  DialogAnswer first = ShowDialog(request);
  EXPECT_EQ(first.result, IDOK);
  EXPECT_EQ(first.text, u"1234");
  ASSERT_TRUE(first.details.has_value());
  EXPECT_EQ(std::any_cast<int>(first.details), 17);
  EXPECT_EQ(ShowDialog(request).result, IDCANCEL);
  EXPECT_EQ(ShowDialog(request).result, IDCANCEL);

  std::vector<DialogRequest> requests = dialogs.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // A request's details travel as std::any and can be cast back to the type the caller stored.
  EXPECT_EQ(std::any_cast<std::string>(requests[0].details), "token A");
}

TEST(ScriptedResponderTest, AnswersEvenWithoutADisplay) {
  testing_support::ScopedEnv env;
  // No display is available, yet the installed responder answers, so the box needs no window.
  env.NoDisplay();
  ScriptedDialogs dialogs;
  dialogs.QueueResult(IDYES);
  EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", MB_YESNO), IDYES);
}

TEST(ScriptedResponderTest, RespondersStackAndRestore) {
  testing_support::ScopedEnv env;
  env.NoDisplay();
  {
    ScriptedDialogs outer(DialogAnswer{IDOK, {}, {}});
    {
      ScriptedDialogs inner(DialogAnswer{IDNO, {}, {}});
      // The inner instance shadows the outer one: it answers IDNO, and the outer records nothing.
      EXPECT_EQ(MessageBoxW(nullptr, u"inner", u"c", MB_YESNO), IDNO);
      EXPECT_EQ(outer.Requests().size(), 0u);
    }
    // Once inner is destroyed, outer is back in place and records only this request.
    EXPECT_EQ(MessageBoxW(nullptr, u"outer", u"c", MB_OK), IDOK);
    ASSERT_EQ(outer.Requests().size(), 1u);
    EXPECT_EQ(outer.Requests()[0].text, u"outer");
  }
  // None left: without a display nothing answers.
  EXPECT_EQ(MessageBoxW(nullptr, u"none", u"c", MB_OK), 0);

  DialogResponder previous =
      SetScriptedResponder([](const DialogRequest&) { return DialogAnswer{IDABORT, {}, {}}; });
  // Both instances restored what was there before them, so nothing was installed.
  EXPECT_FALSE(previous);
  EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", MB_ABORTRETRYIGNORE), IDABORT);
  // Returns the lambda installed above, which is non-empty. Passing nullptr leaves no responder,
  // so the next box returns 0 again.
  EXPECT_TRUE(SetScriptedResponder(nullptr));
  EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", MB_ABORTRETRYIGNORE), 0);
}

TEST(ScriptedResponderTest, RequestsFromSeveralThreadsAreAllRecorded) {
  ScriptedDialogs dialogs(DialogAnswer{IDOK, {}, {}});
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kEach; ++i) EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", MB_OK), IDOK);
    });
  }
  for (std::thread& t : threads) t.join();
  // Four threads times fifty boxes is 200 requests. mutex_ serializes the appends, so every one is
  // recorded.
  EXPECT_EQ(dialogs.Requests().size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace platform::ui
