// Where a loaded module (the program or a shared library) lives on disk, so a module can find
// the files installed beside it.
#pragma once

#include <filesystem>

#include "platform/win_types.h"

namespace platform {

// ModulePath: the absolute, canonical path of the file of the module that contains
// `address_in_module` (a function or object of that module); a null address means the program
// itself. Returns an empty path and sets ERROR_MOD_NOT_FOUND when no file-backed module holds the
// address. A module loaded by a relative path is resolved against the current folder.
std::filesystem::path ModulePath(const void* address_in_module);

// ModuleDir: the folder of ModulePath(address_in_module); empty on the same failures.
std::filesystem::path ModuleDir(const void* address_in_module);

// GetModuleFileName: ModulePath as a NUL-terminated UTF-8 text in `buffer` of `size` bytes.
// Returns its length without the NUL. When it does not fit, the text is cut to size - 1 bytes and
// NUL-terminated, the result is `size` and the last error ERROR_INSUFFICIENT_BUFFER. Returns 0
// (and sets the last error) when the module is not found or `buffer` is null or `size` is 0.
DWORD GetModuleFileName(const void* address_in_module, char* buffer, DWORD size);

}  // namespace platform
