// ShowDefaultOptionsDlg and GetFileNameDlg through the scripted responder: the options dialog
// shows the stored or default settings and writes both values on OK only; the file dialog's
// answers become one text, "|" between the paths.
#include <gtest/gtest.h>

#include "crypto/certs/module_dialogs.h"
#include "crypto/com/palvex_ops.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/registry_text.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/com/bstr.h"
#include "platform/registry/registry.h"
#include "platform/sys/last_error.h"
#include "platform/ui/scripted_responder.h"
#include "platform/win_error.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_user_state.h"

namespace {

using platform::ui::DialogAnswer;

// Ended: the answer of a dialog that ended with `result` and gave nothing else.
DialogAnswer Ended(INT_PTR result) {
  // Only the result is set; details stay an empty std::any, so any_cast to a result type gives
  // null.
  DialogAnswer answer;
  answer.result = result;
  return answer;
}

// A fresh user state has nothing stored, so the first opening shows the defaults, and the queued
// OK answer gives the values to store.
TEST(ShowDefaultOptionsDlgTest, DefaultsShownAndBothValuesWrittenOnOk) {
  testing_support::ScopedUserState user;
  platform::ui::ScriptedDialogs dialogs;
  dialogs.Queue({IDOK, u"", vardec::DefaultOptionsResult{u"https://tsa.test/x", u"1.2.3.4"}});
  EXPECT_EQ(vardec::face::ShowDefaultOptionsDlg(0, 0), 0);
  const auto requests = dialogs.Requests();
  // One call opens exactly one dialog, and its request is kept for inspection.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].caption, u"Možnosti");
  const auto* shown = std::any_cast<vardec::DefaultOptionsContent>(&requests[0].details);
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(shown->server.find(u"/cgi-bin/razitko.cgi"), std::u16string::npos);
  EXPECT_EQ(shown->server.rfind(u"https://", 0), 0u);
  EXPECT_EQ(shown->policy, u"1.3.6.1.4.1.23624.1.1.50.3.0");
  EXPECT_EQ(shown->serverLabel, u"Server časové autority:");

  std::u16string server, policy;
  // The values are read back through the engine's settings, so the test checks what was stored and
  // not what the dialog returned.
  vardec::Engine().GetCfgTsaServer(&server);
  vardec::Engine().GetCfgTsaPolicy(&policy);
  EXPECT_EQ(server, u"https://tsa.test/x");
  EXPECT_EQ(policy, u"1.2.3.4");

  // Cancel: 12, nothing changes; the next opening shows the stored values.
  dialogs.Queue({IDCANCEL, u"", vardec::DefaultOptionsResult{u"jiny", u"5.6"}});
  EXPECT_EQ(vardec::face::ShowDefaultOptionsDlg(0, 0), 12);
  EXPECT_EQ(vardec::Engine().lastError.GetNumber(), 12);
  vardec::Engine().GetCfgTsaServer(&server);
  EXPECT_EQ(server, u"https://tsa.test/x");
  // The second recorded request is this cancelled opening, and it shows the value stored by the
  // first OK.
  const auto again = std::any_cast<vardec::DefaultOptionsContent>(dialogs.Requests()[1].details);
  EXPECT_EQ(again.server, u"https://tsa.test/x");
}

// Texts of 511 characters fit the dialog's 512-byte buffers; a longer stored value gives the
// default, and a longer typed one is stored cut to 511.
TEST(ShowDefaultOptionsDlgTest, LongValues) {
  testing_support::ScopedUserState user;
  HKEY key = nullptr;
  // The key and value names here must match what the call reads, so that these stored values reach
  // the dialog.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Trelvik\\Nodrim\\DefaultOptionsDlg", 0,
                            nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // 512 characters need 513 bytes with the terminating zero, one over the 512-byte limit, so the
  // default is expected; 511 characters and the zero fill it exactly.
  const std::string too_long(512, 'x'), fits(511, 'p');
  RegSetValueExA(key, "TsaServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(too_long.c_str()),
                 static_cast<DWORD>(too_long.size() + 1));
  RegSetValueExA(key, "TsaPolicy", 0, REG_SZ, reinterpret_cast<const BYTE*>(fits.c_str()),
                 static_cast<DWORD>(fits.size() + 1));
  RegCloseKey(key);

  platform::ui::ScriptedDialogs dialogs;
  // 600 characters are typed; the test expects the first 511 to be stored and the rest dropped.
  const std::u16string typed(600, u's');
  dialogs.Queue({IDOK, u"", vardec::DefaultOptionsResult{typed, u"1.2"}});
  EXPECT_EQ(vardec::face::ShowDefaultOptionsDlg(0, 0), 0);
  const auto shown = std::any_cast<vardec::DefaultOptionsContent>(dialogs.Requests().at(0).details);
  EXPECT_NE(shown.server.find(u"/cgi-bin/razitko.cgi"), std::u16string::npos);
  EXPECT_EQ(shown.policy, std::u16string(511, u'p'));
  std::u16string server;
  vardec::Engine().GetCfgTsaServer(&server);
  EXPECT_EQ(server, std::u16string(511, u's'));
}

// A dialog that cannot be shown is told apart from the user's cancel by the platform error.
TEST(ShowDefaultOptionsDlgTest, CancelAndNoDialogSupport) {
  // Each row expects a result, a platform error and an engine error number. IDABORT counts as a
  // cancel, 12; only an answer of 0 gives 6 together with
  // ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION.
  struct Row {
    const char* comment;
    INT_PTR answer;
    LONG result;
    DWORD platform_error;
  } rows[] = {
      {"cancel", IDCANCEL, 12, 0},
      {"closed otherwise", IDABORT, 12, 0},
      {"no dialog could be shown", 0, 6,
       static_cast<DWORD>(ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // A fresh user state per row, so no row sees settings left by another.
    testing_support::ScopedUserState user;
    platform::ui::ScriptedDialogs dialogs;
    dialogs.Queue(Ended(row.answer));
    // The error is cleared first, so 0 after a cancel shows the call set none, and the
    // interactive-station error can only come from this call.
    SetLastError(0);
    EXPECT_EQ(vardec::face::ShowDefaultOptionsDlg(0, 0), row.result);
    EXPECT_EQ(GetLastError(), row.platform_error);
    EXPECT_EQ(vardec::Engine().lastError.GetNumber(), row.result);
  }
}

// Without a display and without a responder no window is tried at all.
TEST(ModuleDialogMembersTest, WithoutADisplayNoDialogSupport) {
  testing_support::ScopedUserState user;
  testing_support::ScopedEnv env;
  // With no display and no queued answer, both dialogs fail as 6 with the interactive-station
  // error, never as a cancel.
  env.NoDisplay();
  EXPECT_EQ(vardec::face::ShowDefaultOptionsDlg(0, 0), 6);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION));
  std::u16string server;
  vardec::Engine().GetCfgTsaServer(&server);  // still the default: nothing was written
  EXPECT_NE(server.find(u"/cgi-bin/razitko.cgi"), std::u16string::npos);

  // The error is cleared again, so the file dialog's own platform error is the one checked below.
  SetLastError(0);
  platform::Bstr empty(u"");
  BSTR out = nullptr;
  EXPECT_EQ(vardec::face::GetFileNameDlg(empty.get(), empty.get(), empty.get(), empty.get(), 0,
                                         &out),
            6);
  // The out-pointer stays null when the call fails.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION));
}

// Each row queues one answer to the same request. The paths come back joined by "|"; a name
// holding "|", an empty choice or no dialog gives 6 with no text.
TEST(GetFileNameDlgTest, AnswersAsOneText) {
  constexpr DWORD kNoDialog = static_cast<DWORD>(ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION);
  struct Row {
    const char* comment;
    DialogAnswer answer;
    LONG result;
    std::u16string text;
    DWORD platform_error;
  } rows[] = {
      {"one file", {IDOK, u"", vardec::FileNameResult{{u"/data/a.txt"}}}, 0, u"/data/a.txt", 0},
      {"three files",
       {IDOK, u"", vardec::FileNameResult{{u"/data/a.txt", u"/data/b.txt", u"/data/c.txt"}}}, 0,
       u"/data/a.txt|/data/b.txt|/data/c.txt", 0},
      {"three files in the root folder",
       {IDOK, u"", vardec::FileNameResult{{u"/a.txt", u"/b.txt", u"/c.txt"}}}, 0,
       u"/a.txt|/b.txt|/c.txt", 0},
      {"cancel", Ended(IDCANCEL), 12, u"", 0},
      {"a name with |", {IDOK, u"", vardec::FileNameResult{{u"/data/a|b.txt"}}}, 6, u"", 0},
      {"a second name with |",
       {IDOK, u"", vardec::FileNameResult{{u"/data/a.txt", u"/data/|b"}}}, 6, u"", 0},
      {"OK without a name", {IDOK, u"", vardec::FileNameResult{}}, 6, u"", 0},
      {"no dialog could be shown", Ended(0), 6, u"", kNoDialog},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    platform::ui::ScriptedDialogs dialogs;
    dialogs.Queue(row.answer);
    // Split at TABs, the filter gives "Texty" and "*.txt"; after the closing TAB the scan is at
    // the end, so no empty third item is made.
    platform::Bstr folder(u"/data"), file(u""), title(u"Vyberte"), filter(u"Texty\t*.txt\t");
    BSTR out = nullptr;
    SetLastError(0);
    // Only vdAllowMultiselect is passed, so the request must ask for several files and not for
    // saving.
    EXPECT_EQ(vardec::face::GetFileNameDlg(folder.get(), file.get(), title.get(), filter.get(),
                                           vdAllowMultiselect, &out),
              row.result);
    EXPECT_EQ(GetLastError(), row.platform_error);
    EXPECT_EQ(vardec::Engine().lastError.GetNumber(), row.result);
    // A null out reads as empty text, since SysStringLen gives 0 for null.
    EXPECT_EQ(std::u16string(out ? out : u"", SysStringLen(out)), row.text);
    // The caller owns the handed-out string; freeing a null one does nothing.
    SysFreeString(out);
    // The request is recorded whatever the answer, so failing rows check it too.
    const auto request = dialogs.Requests().at(0);
    EXPECT_EQ(request.caption, u"Vyberte");
    const auto* content = std::any_cast<vardec::FileNameContent>(&request.details);
    ASSERT_NE(content, nullptr);
    // A description, a TAB, a pattern and a closing TAB: one filter.
    ASSERT_EQ(content->filters.size(), 1u);
    EXPECT_EQ(content->filters[0].first, u"Texty");
    EXPECT_EQ(content->filters[0].second, u"*.txt");
    EXPECT_TRUE(content->multiselect);
    EXPECT_FALSE(content->save);
  }
}

// The answer is a cancel, 12, because only what reached the dialog is checked here.
TEST(GetFileNameDlgTest, TextsReachTheDialogThroughTheAnsiCodePage) {
  platform::ui::ScriptedDialogs dialogs;
  dialogs.Queue(Ended(IDCANCEL));
  platform::Bstr folder(u"/data/příloha"), file(u"a\u65E5.txt"), title(u"Vyberte \u20AC \u65E5"),
      filter(u"Všechny\t*.*\t");
  BSTR out = nullptr;
  EXPECT_EQ(vardec::face::GetFileNameDlg(folder.get(), file.get(), title.get(), filter.get(), 0,
                                         &out),
            12);
  const auto request = dialogs.Requests().at(0);
  // Czech letters and the euro sign are in the code page; a character it lacks becomes "?".
  EXPECT_EQ(request.caption, u"Vyberte \u20AC ?");
  const auto* content = std::any_cast<vardec::FileNameContent>(&request.details);
  ASSERT_NE(content, nullptr);
  // Letters that the code page holds pass through unchanged.
  EXPECT_EQ(content->folder, u"/data/příloha");
  // The same replacement holds inside a file name.
  EXPECT_EQ(content->file, u"a?.txt");
  ASSERT_EQ(content->filters.size(), 1u);
  EXPECT_EQ(content->filters[0].first, u"Všechny");
}

}  // namespace
