// PromptForPin over the dialog seam; the answer's copy of the secret is wiped here.
#include "platform/ui/pin_prompt.h"

#include "platform/text/codecs.h"
#include "platform/ui/dialog_service.h"

namespace platform::ui {

INT_PTR PromptForPin(HWND owner, std::u16string_view caption, std::u16string_view text,
                     std::string* pin) {
  return PromptForPin(owner, caption, text, PinPromptDetails{}, pin);
}

INT_PTR PromptForPin(HWND owner, std::u16string_view caption, std::u16string_view text,
                     const PinPromptDetails& details, std::string* pin) {
  if (pin == nullptr) return 0;
  WipeSecret(*pin);
  DialogRequest request;
  request.kind = std::string(kPinPromptDialog);
  request.owner = owner;
  request.caption = caption;
  request.text = text;
  request.details = details;
  DialogAnswer answer = ShowDialog(request);
  INT_PTR result = answer.result;
  if (result == IDOK) {
    // Room for the longest UTF-8 form up front, so appending never leaves a moved-out copy.
    pin->reserve(answer.text.size() * 3);
    text::EncodeUtf8(answer.text, *pin);
  } else if (result != 0) {
    result = IDCANCEL;  // whatever else ended the dialog, no secret was given
  }
  WipeSecret(answer.text);
  return result;
}

}  // namespace platform::ui
