// The PIN prompt over the dialog seam: what the request carries, how each answer comes back
// (the secret as UTF-8 only after OK), and the answer when no dialog can be shown.
#include "platform/ui/pin_prompt.h"

#include <gtest/gtest.h>

#include <any>

#include "platform/ui/scripted_responder.h"
#include "tests/support/scoped_env.h"

namespace platform::ui {
namespace {

TEST(PinPromptTest, AnswersComeBackAsResultAndUtf8Secret) {
  struct Case {
    const char* what;
    DialogAnswer answer;   // what the user (the script) gave
    INT_PTR result;        // what PromptForPin returns
    std::string pin;       // the secret handed out (UTF-8)
  };
  const Case cases[] = {
      // Czech letters and a character outside the basic plane: UTF-16 in, UTF-8 out.
      {"OK with a secret", {IDOK, u"Žluťoučký kůň \U0001F511", {}}, IDOK,
       "\xC5\xBD" "lu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88 \xF0\x9F\x94\x91"},
      // An empty field confirmed is an empty secret, not a cancel.
      {"OK with nothing typed", {IDOK, u"", {}}, IDOK, ""},
      // Whatever came with a cancel is dropped.
      {"cancelled after typing", {IDCANCEL, u"tajné", {}}, IDCANCEL, ""},
      // Another ending (a closed dialog) is a cancel too.
      {"ended otherwise", {IDABORT, u"tajné", {}}, IDCANCEL, ""},
      // No dialog could be shown.
      {"no dialog", {0, u"", {}}, 0, ""},
  };
  HWND owner = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x4321));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDialogs dialogs(c.answer);
    std::string pin = "an earlier, longer secret that must not survive";
    EXPECT_EQ(PromptForPin(owner, u"Heslo k soukromému klíči", u"CN=Jan Novák", &pin), c.result);
    // Compared without printing: a secret never goes into the test's output.
    EXPECT_TRUE(pin == c.pin) << "secret differs (" << pin.size() << " bytes)";
    const std::vector<DialogRequest> requests = dialogs.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, kPinPromptDialog);
    EXPECT_EQ(requests[0].owner, owner);
    EXPECT_EQ(requests[0].caption, u"Heslo k soukromému klíči");
    EXPECT_EQ(requests[0].text, u"CN=Jan Novák");
  }
}

TEST(PinPromptTest, DetailsGoWithTheRequest) {
  ScriptedDialogs dialogs({IDCANCEL, u"", {}});
  std::string pin;
  const PinPromptDetails details{u"Zadané heslo nebylo správné. Zbývající počet pokusů: 2",
                                 u"&Storno"};
  EXPECT_EQ(PromptForPin(nullptr, u"Heslo", u"CN=Jan Novák", details, &pin), IDCANCEL);
  // Without details the request carries empty ones: a first prompt.
  EXPECT_EQ(PromptForPin(nullptr, u"Heslo", u"CN=Jan Novák", &pin), IDCANCEL);
  const std::vector<DialogRequest> requests = dialogs.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto* sent = std::any_cast<PinPromptDetails>(&requests[0].details);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->notice, details.notice);
  EXPECT_EQ(sent->cancel_button, details.cancel_button);
  const auto* none = std::any_cast<PinPromptDetails>(&requests[1].details);
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->notice.empty() && none->cancel_button.empty());
}

TEST(PinPromptTest, WithoutADisplayNoDialogSupport) {
  testing_support::ScopedEnv env;
  env.NoDisplay();
  std::string pin = "stale";
  EXPECT_EQ(PromptForPin(nullptr, u"c", u"t", &pin), 0);
  EXPECT_TRUE(pin.empty());
  EXPECT_EQ(PromptForPin(nullptr, u"c", u"t", nullptr), 0);
}

TEST(PinPromptTest, WipeSecretClearsTheWholeBuffer) {
  std::string secret(40, 'x');
  secret.resize(3);  // the tail beyond the size still holds old characters
  const char* buffer = secret.data();
  const std::size_t capacity = secret.capacity();
  WipeSecret(secret);
  EXPECT_TRUE(secret.empty());
  ASSERT_EQ(secret.data(), buffer);  // wiped in place, not reallocated
  // The buffer is still the string's own, so its old tail can be read back.
  EXPECT_EQ(std::string(buffer, capacity), std::string(capacity, '\0'));
}

}  // namespace
}  // namespace platform::ui
