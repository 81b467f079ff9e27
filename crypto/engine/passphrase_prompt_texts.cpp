// PassphrasePromptTextsIn from the module's message table.
#include "crypto/engine/passphrase_prompt_texts.h"

#include "crypto/engine/message_table.h"
#include "crypto/engine/messages/message_numbers.h"

namespace vardec {

platform::crypt::PassphrasePromptTexts PassphrasePromptTextsIn(SHORT language) {
  const int block = kLanguageBlock * (language >= 0 && language <= 2 ? language : 0);
  platform::crypt::PassphrasePromptTexts texts;
  // Every text is in every block; a missing one keeps the platform's own.
  LoadLangString(static_cast<UINT>(kMsgPassphrasePromptCaption + block), &texts.caption);
  LoadLangString(static_cast<UINT>(kMsgWrongPassphraseRetryFormat + block), &texts.retry);
  LoadLangString(static_cast<UINT>(kMsgCancelButton + block), &texts.cancel_button);
  return texts;
}

}  // namespace vardec
