// Reading the module's settings from the per-user registry with the names kept in the message
// table.
#pragma once

#include <optional>
#include <string>

#include "platform/win_types.h"

namespace vardec {

// ReadUserText: the text value `value_id` (a message number naming the value) of key `key_id`
// under HKEY_CURRENT_USER, read as ANSI text into `buffer_bytes` bytes; nullopt when the key or
// the value cannot be read (a longer value included) or is not text.
std::optional<std::u16string> ReadUserText(int key_id, int value_id, DWORD buffer_bytes);

// ReadUserDword: the value `value_id` of key `key_id` read as 4 bytes whatever its type;
// nullopt when it cannot be read.
std::optional<DWORD> ReadUserDword(int key_id, int value_id);

// AnsiMessageText: the string resource `id` in the ANSI code page (empty when none).
std::string AnsiMessageText(int id);

// MessageText: the language-neutral string resource `id` as UTF-16 (empty when none).
std::u16string MessageText(int id);

}  // namespace vardec
