// The verification results dialog's logic through the scripted responder: the summary line by
// CfgVerify and language, the rows of a verification, the layout stored on closing and read at
// the next opening, and the decode core showing it only when asked.
#include "crypto/decode/sign_ver_dialog.h"

#include <gtest/gtest.h>

#include "crypto/engine/vd_action.h"
#include "platform/com/bstr.h"
#include "platform/registry/registry.h"
#include "platform/ui/scripted_responder.h"
#include "tests/support/scoped_user_state.h"

namespace {

TEST(SignVerSummaryTest, ChecksNamedByCfgVerify) {
  struct Row {
    LONG verify;
    SHORT language;
    std::u16string text;
  } rows[] = {
      {0, 0, u"Ověřeny: Podpisy."},
      {1, 0, u"Ověřeny: Podpisy a řetězce certifikátů."},
      {3, 0, u"Ověřeny: Podpisy, řetězce certifikátů a odvolání certifikátů."},
      {2, 0, u"Ověřeny: Podpisy, řetězce certifikátů a odvolání certifikátů."},
      {7, 0, u"Ověřeny: Podpisy, řetězce certifikátů, odvolání certifikátů a podpisové "
             u"certifikáty."},
      {5, 2, u"Verified: Signatures, certificate chains, and signing certificates."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.verify);
    EXPECT_EQ(vardec::SignVerSummary(row.verify, row.language), row.text);
  }
}

TEST(SignVerLayoutTest, DefaultsThenWhatTheDialogClosedWith) {
  testing_support::ScopedUserState user;
  const vardec::SignVerLayout defaults = vardec::LoadSignVerLayout();
  EXPECT_EQ(defaults.widths[0], 31);
  EXPECT_EQ(defaults.widths[1], 360);
  EXPECT_EQ(defaults.widths[2], 112);
  EXPECT_EQ(defaults.sortColumn, 2);
  EXPECT_FALSE(defaults.ascending);

  CCryptoContext engine;
  engine.CfgLanguageNumber = 2;
  platform::ui::ScriptedDialogs dialogs;
  vardec::SignVerLayout closed;
  closed.widths[1] = 250;
  closed.sortColumn = 1;
  closed.ascending = true;
  dialogs.Queue({IDCANCEL, u"", closed});  // Escape stores the layout as OK does
  vardec::ShowSignVerDlg(engine);
  const auto requests = dialogs.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].caption, u"Verification of digital signatures");
  const auto* content = std::any_cast<vardec::SignVerContent>(&requests[0].details);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->headings[2], u"Signing time");

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Trelvik\\Nodrim\\SignVerDlg", 0, KEY_READ,
                          &key),
            ERROR_SUCCESS);
  DWORD value = 0, size = sizeof value, type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "SignVerColumn1", nullptr, &type,
                             reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 250u);
  RegCloseKey(key);
  const vardec::SignVerLayout read = vardec::LoadSignVerLayout();
  EXPECT_EQ(read.widths[1], 250);
  EXPECT_EQ(read.widths[0], 31);
  EXPECT_EQ(read.sortColumn, 1);
  EXPECT_TRUE(read.ascending);
}

TEST(SignVerRowsTest, AFailureBeforeAnySignerIsTheFirstRow) {
  testing_support::ScopedUserState user;
  CCryptoContext engine;
  engine.CfgVerify = vdVerifySignatureDlg;
  platform::ui::ScriptedDialogs dialogs(platform::ui::DialogAnswer{IDOK});
  platform::Bstr input(u"QUJDREVGR0g=");  // no signed message
  const LONG n = engine.RunDecodeOperation(input.get(), vdSign, nullptr, nullptr, 0, nullptr,
                                           nullptr);
  EXPECT_NE(n, 0);
  // GetSignedMessage never shows it.
  engine.RunDecodeOperation(input.get(), vdSign | vdMessage, nullptr, nullptr, 0, nullptr,
                            nullptr);
  const auto requests = dialogs.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto* content = std::any_cast<vardec::SignVerContent>(&requests[0].details);
  ASSERT_NE(content, nullptr);
  ASSERT_EQ(content->rows.size(), 1u);
  EXPECT_FALSE(content->rows[0].valid);
  EXPECT_EQ(content->rows[0].number, u"1.");
  const std::string digits = std::to_string(n);
  EXPECT_NE(content->rows[0].tip.find(std::u16string(digits.begin(), digits.end())),
            std::u16string::npos);
  EXPECT_EQ(engine.lastError.GetNumber(), n);  // the dialog changes nothing
}

}  // namespace
