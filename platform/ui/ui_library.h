// Loading a windowing library at run time by absolute path beside the module that asks, the way
// each module finds its own dialogs, and looking up its extern "C" entry points.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace platform::ui {

// UiLibrary: an opened windowing library. Such libraries are never unmapped (they hold toolkit
// state that cannot be torn down), so entry points stay valid after the handle is gone.
class UiLibrary {
 public:
  UiLibrary(void* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  ~UiLibrary();
  UiLibrary(const UiLibrary&) = delete;
  UiLibrary& operator=(const UiLibrary&) = delete;

  // Lookup: the address of exported symbol `name`, or null with ERROR_PROC_NOT_FOUND.
  void* Lookup(const char* name) const;

  // Entry: Lookup typed as a function of type F (e.g. `int()`), or null.
  template <typename F>
  F* Entry(const char* name) const {
    return reinterpret_cast<F*>(Lookup(name));
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  void* handle_;
  std::filesystem::path path_;
};

// LoadUiLibrary: opens `file_name` from the folder of the module containing `caller_address`.
// `file_name` must be a bare file name (no folder part, not "." or ".."), so no outside text can
// move the load elsewhere. Returns null and sets the last error on failure (ERROR_INVALID_NAME,
// ERROR_MOD_NOT_FOUND).
std::unique_ptr<UiLibrary> LoadUiLibrary(const void* caller_address, std::string_view file_name);

}  // namespace platform::ui
