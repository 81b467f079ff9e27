// The text form of a hive file: UTF-8, one "[key\path]" section per key and one typed value
// per line. Administrators and tests write these files directly:
//
//   ; comment
//   [Software\Trelvik\Nodrim\Logging]
//   "Log"=dword:00000001
//   "LogFile"="/home/user/vardec.log"
//   @="the key's default value"
//   "Cert"=hex:30,82,01,0a
//   "Path"=expand:"%HOME%\\bin"
//   "Other"=hex(7):61,00,00,00
//
// A section names a key by its full path below the hive root ("[]" is the root itself); keys
// above it exist implicitly. In a section name "%", "\" within a level and control characters
// are written as %HH.
// Quoted texts escape "\" and the quote with a backslash and control characters as \n, \r, \t
// or \xHH. "dword:" takes up to 8 hex digits (REG_DWORD); "hex:" is REG_BINARY; "hex(N):" gives
// the bytes of type number N (decimal). Blank lines and lines starting with ";" or "#" are
// ignored. The same value written twice in one key keeps the last data.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/registry/hive.h"

namespace platform::registry {

// HiveTextError: the first line of a text that keeps it from being a well-formed hive, and what
// is wrong with that line, in words for the person who wrote the file.
struct HiveTextError {
  size_t line = 0;  // counted from 1
  std::string reason;
};

// ParseHive: fills the empty tree `root` from the hive text `text`. Returns false when the text
// is not a well-formed hive (then `root` holds an unspecified part of it, and `error`, when
// given, says where and why).
bool ParseHive(std::string_view text, RegNode& root, HiveTextError* error = nullptr);

// FormatHive: the hive text of the tree `root`, which ParseHive reads back to the same tree.
std::string FormatHive(const RegNode& root);

}  // namespace platform::registry
