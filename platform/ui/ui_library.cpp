// Windowing libraries loaded by absolute path (dladdr + dlopen), never unloaded.
#include "platform/ui/ui_library.h"

#include <dlfcn.h>

#include <string>

#include "platform/sys/last_error.h"
#include "platform/sys/module_path.h"
#include "platform/win_error.h"

namespace platform::ui {

UiLibrary::~UiLibrary() {
  // Opened with RTLD_NODELETE: this drops the reference and keeps the code mapped.
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* UiLibrary::Lookup(const char* name) const {
  // A null name skips dlsym and fails the same way as a missing symbol.
  void* symbol = name != nullptr ? ::dlsym(handle_, name) : nullptr;
  if (symbol == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return symbol;
}

std::unique_ptr<UiLibrary> LoadUiLibrary(const void* caller_address, std::string_view file_name) {
  if (file_name.empty() || file_name == "." || file_name == ".." ||
      file_name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  std::filesystem::path folder =
      caller_address != nullptr ? platform::ModuleDir(caller_address) : std::filesystem::path();
  // Null caller, or no module found for it: there is no folder to load beside.
  if (folder.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::filesystem::path path = folder / std::string(file_name);
  // folder / name always holds a slash, so dlopen takes it as a path and does no search; RTLD_NOW
  // makes unresolved symbols fail here, and RTLD_LOCAL keeps its symbols out of later lookups.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return std::make_unique<UiLibrary>(handle, std::move(path));
}

}  // namespace platform::ui
