// The module's message texts: one compiled-in table of string resources, Czech at n, Slovak at
// n + 10000, English at n + 20000. Constant data, usable during static start-up.
#pragma once

#include <string>

#include "platform/sys/string_table.h"
#include "platform/win_types.h"

namespace vardec {

// The offset of a language block; the block read is 10000 x CfgLanguageNumber.
inline constexpr int kLanguageBlock = 10000;

// MessageTable: every string resource of the module (UTF-8), sorted by id. Static storage.
const platform::StringTable& MessageTable();

}  // namespace vardec

// LoadLangString: the string resource `id` (the caller adds the language block) into `out` as
// UTF-16, exactly its length. Returns false and leaves `out` untouched when there is none.
bool LoadLangString(UINT id, std::u16string* out);
