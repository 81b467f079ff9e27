// MessageBoxA: texts in the ANSI code page (1250) reach the dialog as the same characters.
#include <gtest/gtest.h>

#include "platform/ui/message_box.h"
#include "platform/ui/scripted_responder.h"

namespace platform::ui {
namespace {

TEST(MessageBoxAnsiTest, TextsAreReadInCodePage1250) {
  ScriptedDialogs dialogs;
  dialogs.QueueResult(IDYES);
  dialogs.QueueResult(IDOK);
  // Bytes as Windows-1250 encodes them: F8 is ř, E9 é, EC ě, ED í, 8A Š.
  EXPECT_EQ(MessageBoxA(nullptr, "P\xF8" "ejete si tuto akci prov\xE9st?", "Upozorn\xEC" "n\xED",
                        MB_YESNO | MB_ICONQUESTION),
            IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_OK), IDOK);
  std::vector<DialogRequest> requests = dialogs.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].text, u"Přejete si tuto akci provést?");
  EXPECT_EQ(requests[0].caption, u"Upozornění");
  EXPECT_EQ(requests[0].flags, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(requests[1].text, u"");
  EXPECT_EQ(requests[1].caption, u"Error");  // Windows' caption when none is given
}

}  // namespace
}  // namespace platform::ui
