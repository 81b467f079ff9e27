// PromptServerCertificate over the seam: the request it makes for each problem, and the answers
// it passes on (only IDOK accepts; no dialog stays 0, never a refusal by the user).
#include "platform/ui/server_certificate_prompt.h"

#include <gtest/gtest.h>

#include "platform/ui/scripted_responder.h"
#include "tests/support/scoped_env.h"

namespace platform::ui {
namespace {

TEST(ServerCertificatePrompt, TheRequestNamesTheProblemAndCarriesTheCertificate) {
  const struct {
    ServerCertificateProblem problem;
    const char16_t* says;  // a part of the text that only this problem has
  } rows[] = {
      {ServerCertificateProblem::kDate, u"vypršela nebo ještě nezačala"},
      {ServerCertificateProblem::kName, u"nebyl vydán pro název tsa.example"},
      {ServerCertificateProblem::kIssuer, u"nevydala důvěryhodná certifikační autorita"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.problem));
    ServerCertificateDetails details;
    details.problem = row.problem;
    details.host = u"tsa.example";
    details.certificate = {0x30, 0x03, 0x02, 0x01, 0x07};
    ScriptedDialogs dialogs;
    dialogs.QueueResult(IDOK);
    EXPECT_EQ(PromptServerCertificate(nullptr, details), IDOK);
    const auto requests = dialogs.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, kServerCertificateDialog);
    EXPECT_NE(requests[0].text.find(row.says), std::u16string::npos);
    EXPECT_NE(requests[0].text.find(u"tsa.example"), std::u16string::npos);
    const auto* sent = std::any_cast<ServerCertificateDetails>(&requests[0].details);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->problem, row.problem);
    EXPECT_EQ(sent->certificate, details.certificate);
  }
}

TEST(ServerCertificatePrompt, OnlyOkAccepts) {
  const struct {
    INT_PTR answer;
    INT_PTR result;
  } rows[] = {
      {IDOK, IDOK},
      {IDCANCEL, IDCANCEL},
      {IDNO, IDCANCEL},   // any other end of the dialog is a refusal
      {IDYES, IDCANCEL},
      {0, 0},             // no dialog: not the user's refusal
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    ScriptedDialogs dialogs;
    dialogs.QueueResult(row.answer);
    EXPECT_EQ(PromptServerCertificate(nullptr, ServerCertificateDetails{}), row.result);
  }
  // Without a responder and without a display nothing can be shown.
  testing_support::ScopedEnv env;
  env.NoDisplay();
  EXPECT_EQ(PromptServerCertificate(nullptr, ServerCertificateDetails{}), 0);
}

}  // namespace
}  // namespace platform::ui
