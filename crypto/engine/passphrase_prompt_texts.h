// The texts the platform's passphrase prompt shows when the module opens a protected key: the
// module's own, in its configured language, since the platform cannot read the module's table.
#pragma once

#include "platform/crypt/private_key.h"
#include "platform/win_types.h"

namespace vardec {

// PassphrasePromptTextsIn: the caption, the wrong-passphrase line and the cancel button of the
// passphrase prompt in `language` (CfgLanguageNumber: 0 Czech, 1 Slovak, 2 English; another
// number reads as Czech).
platform::crypt::PassphrasePromptTexts PassphrasePromptTextsIn(SHORT language);

}  // namespace vardec
