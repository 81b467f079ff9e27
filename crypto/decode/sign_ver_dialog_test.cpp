// The verification results dialog's logic through the scripted responder: the summary line by
// CfgVerify and language, the rows of a verification, the layout stored on closing and read at
// the next opening, and the decode core showing it only when asked.
#include "crypto/decode/decode_core.h"
#include "crypto/decode/sign_ver_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "crypto/cms/signed_message.h"
#include "crypto/cms/testing/cms_test_support.h"
#include "crypto/engine/vd_action.h"
#include "platform/com/bstr.h"
#include "platform/registry/registry.h"
#include "platform/ui/scripted_responder.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

// Ended: the answer of a dialog that ended with `result` and gave nothing else.
platform::ui::DialogAnswer Ended(INT_PTR result) {
  // Only the result is set; the text and layout keep their defaults, so an answer built here
  // carries no layout for the dialog code to store.
  platform::ui::DialogAnswer answer;
  answer.result = result;
  return answer;
}

// Each row pairs a CfgVerify value and a language with the whole expected line. Value 2 yields the
// same text as 3, so the certificate chains are named even when only the revocation check is asked
// for. Language 2 switches to the English words, with a comma before "and".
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
    // The verify value labels any failure, since most rows share language 0.
    SCOPED_TRACE(row.verify);
    EXPECT_EQ(vardec::SignVerSummary(row.verify, row.language), row.text);
  }
}

TEST(SignVerLayoutTest, DefaultsThenWhatTheDialogClosedWith) {
  // The per-user state starts without the dialog's key, so the first load returns the built-in
  // defaults checked below.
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
  // Only column 1's width, the sort column and the direction differ from the defaults, so
  // widths[0] must still read back as 31.
  vardec::SignVerLayout closed;
  closed.widths[1] = 250;
  closed.sortColumn = 1;
  closed.ascending = true;
  // The scripted answer carries IDCANCEL, no text and the layout `closed`; the store that follows
  // shows that closing by cancel does not discard the layout.
  dialogs.Queue({IDCANCEL, u"", closed});  // Escape stores the layout as OK does
  vardec::ShowSignVerDlg(engine);
  const auto requests = dialogs.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].caption, u"Verification of digital signatures");
  // The pointer form of any_cast yields null when the details hold another type, so the assertion
  // guards the dereference below.
  const auto* content = std::any_cast<vardec::SignVerContent>(&requests[0].details);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->headings[2], u"Signing time");

  // The key is opened directly to check the stored format: widths[1] is written as the REG_DWORD
  // value "SignVerColumn1".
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
  // A second load must return what the dialog closed with, with the untouched width still at its
  // default.
  const vardec::SignVerLayout read = vardec::LoadSignVerLayout();
  EXPECT_EQ(read.widths[1], 250);
  EXPECT_EQ(read.widths[0], 31);
  EXPECT_EQ(read.sortColumn, 1);
  EXPECT_TRUE(read.ascending);
}

TEST(SignVerRowsTest, AFailureBeforeAnySignerIsTheFirstRow) {
  testing_support::ScopedUserState user;
  CCryptoContext engine;
  // The dialog flag makes the decode core show the results list after the verification.
  engine.CfgVerify = vdVerifySignatureDlg;
  // Every dialog the core requests is answered as ended with IDOK.
  platform::ui::ScriptedDialogs dialogs(Ended(IDOK));
  platform::Bstr input(u"QUJDREVGR0g=");  // no signed message
  const LONG n = vardec::decode::RunDecodeOperation(engine, input.get(), vdSign, nullptr, nullptr,
                                                    0, nullptr, nullptr);
  // The operation fails. The last error still holding that number shows that showing the list did
  // not replace it.
  EXPECT_NE(n, 0);
  EXPECT_EQ(engine.lastError.GetNumber(), n);  // the dialog changes nothing
  // GetSignedMessage never shows it.
  vardec::decode::RunDecodeOperation(engine, input.get(), vdSign | vdMessage, nullptr, nullptr, 0,
                                     nullptr, nullptr);
  // Both runs together produce one request, so the second run, with vdMessage, showed no list.
  const auto requests = dialogs.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto* content = std::any_cast<vardec::SignVerContent>(&requests[0].details);
  ASSERT_NE(content, nullptr);
  ASSERT_EQ(content->rows.size(), 1u);
  EXPECT_FALSE(content->rows[0].valid);
  EXPECT_EQ(content->rows[0].number, u"1.");
  // The red row's tip must contain the failure number written in decimal.
  const std::string digits = std::to_string(n);
  EXPECT_NE(content->rows[0].tip.find(std::u16string(digits.begin(), digits.end())),
            std::u16string::npos);
}

// Three signers by openssl, the second one's signature spoilt: one row each, in slot order, the
// second red with its own error in the tip, certificates and signing times in their cells.
TEST(SignVerRowsTest, ThreeSignersTheSecondBroken) {
  testing_support::ScopedUserState user;
  const std::filesystem::path work = testing_support::MakeTempDir("nodrim-sign-ver-");
  EXPECT_TRUE(testing_support::WriteFileBytes(work / "data.txt", "Ahoj svete\n"));
  std::vector<std::string> args = {"cms", "-sign", "-binary", "-nodetach", "-outform", "DER",
                                    "-in", (work / "data.txt").string(), "-out",
                                    (work / "three.der").string()};
  for (const char* name : {"sign", "revoked", "expired"}) {
    args.insert(args.end(), {"-signer", cms_testing::Pki(std::string(name) + ".cert.pem").string(),
                             "-inkey", cms_testing::Pki(std::string(name) + ".key.pem").string()});
  }
  ASSERT_TRUE(cms_testing::Openssl(args));
  cms_testing::ByteVector der = testing_support::ReadFileBytes(work / "three.der");
  {
    // The signature value is the last octets of a SignerInfo without unsigned attributes.
    DWORD error = 0;
    auto message = vardec::cms::SignedMessage::Parse(der, &error);
    ASSERT_TRUE(message);
    ASSERT_EQ(message->SignerCount(), 3u);
    const auto second = message->Signer(1)->element;
    // The element's span points into `der`, so its start minus der.data() is its offset. Adding
    // the size minus one reaches the SignerInfo's last octet, and flipping its lowest bit spoils
    // only the second signature.
    der[static_cast<std::size_t>(second.data() - der.data()) + second.size() - 1] ^= 0x01;
  }
  std::string base64;
  EXPECT_TRUE(testing_support::WriteFileBytes(work / "three-broken.der", der));
  // -A writes the Base64 on one line; the trailing newlines are stripped before it becomes the
  // input.
  ASSERT_TRUE(cms_testing::Openssl(
      {"base64", "-A", "-in", (work / "three-broken.der").string()}, &base64));
  std::filesystem::remove_all(work);
  while (!base64.empty() && base64.back() == '\n') base64.pop_back();

  CCryptoContext engine;
  engine.CfgVerify = vdVerifySignatureDlg;  // the signatures only, then the list
  platform::ui::ScriptedDialogs dialogs(Ended(IDOK));
  const std::u16string text(base64.begin(), base64.end());
  platform::Bstr input(text);
  EXPECT_NE(vardec::decode::RunDecodeOperation(engine, input.get(), vdSign, nullptr, nullptr, 0,
                                               nullptr, nullptr),
            0);
  const auto requests = dialogs.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The summary equals the one for CfgVerify 0 in language 0, so the dialog flag names no check of
  // its own.
  EXPECT_EQ(requests[0].text, u"Ověřeny: Podpisy.");
  const auto* content = std::any_cast<vardec::SignVerContent>(&requests[0].details);
  ASSERT_NE(content, nullptr);
  ASSERT_EQ(content->rows.size(), 3u);
  const char16_t* names[] = {u"Jan Novák", u"Petr Zneplatněný", u"Eva Prošlá"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const vardec::SignVerRow& row = content->rows[static_cast<std::size_t>(i)];
    // The row's slot equals its position, which proves the slot order.
    EXPECT_EQ(row.slot, i);
    EXPECT_EQ(row.valid, i != 1);
    // rfind with position 0 returning 0 means the text begins with the name.
    EXPECT_EQ(row.certificate.rfind(names[i], 0), 0u);
    EXPECT_FALSE(row.time.empty());
    if (row.valid) {
      EXPECT_EQ(row.tip, u"Platný podpis.");
    } else {
      // The tip of the broken row must begin with the fixed text, followed by the slot's own error
      // number.
      const LONG number = engine.signatureSlots[1].signatureError->GetNumber();
      ASSERT_NE(number, 0);
      const std::string digits = std::to_string(number);
      EXPECT_EQ(row.tip.rfind(u"Neplatný podpis.\nČíslo chyby: " +
                                  std::u16string(digits.begin(), digits.end()) +
                                  u"\nPopis chyby: ",
                              0),
                0u);
    }
  }
  // By certificate, ascending: the ANSI texts order Eva, Jan, Petr; each tip stays on its row.
  std::vector<vardec::SignVerRow> rows = content->rows;
  vardec::SignVerLayout by_certificate;
  by_certificate.sortColumn = 1;
  by_certificate.ascending = true;
  // Sorting by column 1 ascending must reorder the slots to 2, 0, 1, and the invalid row's tip
  // must move with it to the last position.
  vardec::SortSignVerRows(&rows, by_certificate);
  EXPECT_EQ(rows[0].slot, 2);
  EXPECT_EQ(rows[1].slot, 0);
  EXPECT_EQ(rows[2].slot, 1);
  EXPECT_FALSE(rows[2].valid);
  EXPECT_NE(rows[2].tip, u"Platný podpis.");
}

}  // namespace
