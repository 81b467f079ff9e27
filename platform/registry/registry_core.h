// The registry operations on UTF-8 names and stored data, beneath the "A" and "W" calls, with
// Windows' checks and error codes. Each call takes the process's registry lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/hive.h"
#include "platform/registry/registry.h"

namespace platform::registry {

// OpenOrCreate: opens (`create` false) or creates (`create` true) the key `sub_key` below `key`
// (nullopt or "": the key itself) with the rights `desired`; on success stores a new handle in
// *result and, when creating, the disposition. Returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_KEY_DELETED, ERROR_BAD_PATHNAME,
// ERROR_INVALID_PARAMETER or a hive error. *result is NULL after a failure.
LONG OpenOrCreate(HKEY key, std::optional<std::string_view> sub_key, REGSAM desired, bool create,
                  HKEY* result, DWORD* disposition);

// Close: closes an open handle; the predefined keys close as a no-op. ERROR_INVALID_HANDLE for
// anything else.
LONG Close(HKEY key);

// QueryValue: a copy of the value `name` ("" the default value) of `key` in *out.
LONG QueryValue(HKEY key, std::string_view name, RegValue* out);

// SetValue: stores `data` (UTF-8 for text types) as value `name` of type `type` of `key`.
LONG SetValue(HKEY key, std::string_view name, DWORD type, std::string data);

// DeleteValue: removes the value `name` of `key`.
LONG DeleteValue(HKEY key, std::string_view name);

// DeleteKey: removes the key `sub_key` below `key` ("" the key itself) when it has no subkeys
// (ERROR_ACCESS_DENIED otherwise, and for a predefined key).
LONG DeleteKey(HKEY key, std::string_view sub_key);

// DeleteTree: removes `sub_key` below `key` with everything under it; nullopt removes every
// subkey and value of `key` itself and keeps the key.
LONG DeleteTree(HKEY key, std::optional<std::string_view> sub_key);

// MergeTree: creates the subkeys of `tree` below `key` and sets the values of `tree` (on `key`
// itself) and of its subkeys, in one write of the hive, so a kill or a full disk leaves the hive
// as it was or with all of it. Names and data are checked against the limits before anything is
// written. Returns ERROR_SUCCESS, ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED, ERROR_KEY_DELETED,
// ERROR_BAD_PATHNAME or ERROR_INVALID_PARAMETER for a name or value the registry does not take,
// or a hive error; on failure nothing is changed.
LONG MergeTree(HKEY key, const RegNode& tree);

// EnumKey: the name of subkey number `index` of `key` (in folded-name order) and the time of
// the hive's last write; ERROR_NO_MORE_ITEMS past the last.
LONG EnumKey(HKEY key, DWORD index, std::string* name, FILETIME* last_write);

// EnumValue: a copy of value number `index` of `key` (in the order first written);
// ERROR_NO_MORE_ITEMS past the last.
LONG EnumValue(HKEY key, DWORD index, RegValue* out);

}  // namespace platform::registry
