// Module paths through dladdr1 and the loader's link map; the program itself through
// /proc/self/exe, since the link map leaves its name empty.
#include "platform/sys/module_path.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <system_error>

#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace platform {
namespace {

// NotFound: sets ERROR_MOD_NOT_FOUND and returns the empty path that every lookup here gives on
// failure.
std::filesystem::path NotFound() {
  SetLastError(static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  return {};
}

}  // namespace

std::filesystem::path ModulePath(const void* address_in_module) {
  std::filesystem::path file;
  // A null address stands for the program itself.
  if (address_in_module == nullptr) {
    file = "/proc/self/exe";
  } else {
    Dl_info info{};
    link_map* map = nullptr;
    // With RTLD_DL_LINKMAP, dladdr1 stores the module's link_map in `map`; 0 means no loaded
    // module contains the address.
    if (::dladdr1(address_in_module, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr || map->l_name == nullptr) {
      return NotFound();
    }
    file = map->l_name[0] == '\0' ? "/proc/self/exe" : map->l_name;
  }
  std::error_code ec;
  // Resolves the /proc link and any symlinks to the file itself.
  std::filesystem::path canonical = std::filesystem::canonical(file, ec);
  // Names without a file behind them (the vDSO) do not resolve.
  if (ec || !std::filesystem::is_regular_file(canonical, ec)) return NotFound();
  return canonical;
}

std::filesystem::path ModuleDir(const void* address_in_module) {
  std::filesystem::path path = ModulePath(address_in_module);
  return path.empty() ? path : path.parent_path();
}

DWORD GetModuleFileName(const void* address_in_module, char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return 0;
  }
  std::filesystem::path path = ModulePath(address_in_module);
  // A failed lookup leaves an empty string and ModulePath's error.
  if (path.empty()) {
    buffer[0] = '\0';
    return 0;
  }
  const std::string& text = path.native();
  // The text is cut as Windows does: a 10-byte path with size 10 gives 9 bytes and the NUL,
  // returns 10 and sets ERROR_INSUFFICIENT_BUFFER.
  if (text.size() >= size) {
    std::memcpy(buffer, text.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    return size;
  }
  // Copies the NUL too; the count returned leaves it out.
  std::memcpy(buffer, text.data(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

}  // namespace platform
