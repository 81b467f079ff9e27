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
#include "platform/ui/scripted_responder.h"
#include "tests/support/scoped_user_state.h"

namespace {

using platform::ui::DialogAnswer;

TEST(ShowDefaultOptionsDlgTest, DefaultsShownAndBothValuesWrittenOnOk) {
  testing_support::ScopedUserState user;
  platform::ui::ScriptedDialogs dialogs;
  dialogs.Queue({IDOK, u"", vardec::DefaultOptionsResult{u"https://tsa.test/x", u"1.2.3.4"}});
  EXPECT_EQ(vardec::face::ShowDefaultOptionsDlg(0, 0), 0);
  const auto requests = dialogs.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].caption, u"Možnosti");
  const auto* shown = std::any_cast<vardec::DefaultOptionsContent>(&requests[0].details);
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(shown->server.find(u"/cgi-bin/razitko.cgi"), std::u16string::npos);
  EXPECT_EQ(shown->server.rfind(u"https://", 0), 0u);
  EXPECT_EQ(shown->policy, u"1.3.6.1.4.1.23624.1.1.50.3.0");
  EXPECT_EQ(shown->serverLabel, u"Server časové autority:");

  std::u16string server, policy;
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
  const auto again = std::any_cast<vardec::DefaultOptionsContent>(dialogs.Requests()[1].details);
  EXPECT_EQ(again.server, u"https://tsa.test/x");
}

TEST(GetFileNameDlgTest, AnswersAsOneText) {
  struct Row {
    const char* comment;
    DialogAnswer answer;
    LONG result;
    std::u16string text;
  } rows[] = {
      {"one file", {IDOK, u"", vardec::FileNameResult{{u"/data/a.txt"}}}, 0, u"/data/a.txt"},
      {"three files",
       {IDOK, u"", vardec::FileNameResult{{u"/data/a.txt", u"/data/b.txt", u"/data/c.txt"}}}, 0,
       u"/data/a.txt|/data/b.txt|/data/c.txt"},
      {"cancel", {IDCANCEL}, 12, u""},
      {"a name with |", {IDOK, u"", vardec::FileNameResult{{u"/data/a|b.txt"}}}, 6, u""},
      {"no dialog could be shown", {0}, 6, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    platform::ui::ScriptedDialogs dialogs;
    dialogs.Queue(row.answer);
    platform::Bstr folder(u"/data"), file(u""), title(u"Vyberte"), filter(u"Texty\t*.txt\t");
    BSTR out = nullptr;
    EXPECT_EQ(vardec::face::GetFileNameDlg(folder.get(), file.get(), title.get(), filter.get(),
                                           vdAllowMultiselect, &out),
              row.result);
    EXPECT_EQ(std::u16string(out ? out : u"", SysStringLen(out)), row.text);
    SysFreeString(out);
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

}  // namespace
