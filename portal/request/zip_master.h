// The compression component of the communication dialog: it loads the system's ZIP library at
// run time, so a system without it takes the "no compression" path instead of failing to load.
#pragma once

#include <string>
#include <string_view>

namespace tarvelo {

class TZipMaster {
 public:
  TZipMaster() = default;
  ~TZipMaster();
  TZipMaster(const TZipMaster&) = delete;
  TZipMaster& operator=(const TZipMaster&) = delete;

  // Unattended: the component shows no dialogs of its own (it never does here; kept as the
  // setting the dialog makes).
  bool Unattended = false;

  // DllName: the shared library loaded from the system's library path.
  std::string DllName = "libzip.so.4";

  // DllLoaded: whether the library is loaded.
  bool DllLoaded() const { return handle_ != nullptr; }

  // LoadDll: loads the library when it is not loaded; true when it is loaded afterwards.
  bool LoadDll();

  // Symbol: the address of `name` in the loaded library, or null.
  void* Symbol(const char* name) const;

  // AddStreamToMemoryArchive: a ZIP archive with one entry `entryName` holding `bytes` (not
  // copied), deflated at level 9, made in memory (no file). Returns 0 with the archive in
  // *archive; otherwise the library's error code (-1 when it is not loaded or lacks a
  // function), *archive untouched.
  int AddStreamToMemoryArchive(std::string_view bytes, const std::string& entryName,
                               std::string* archive) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace tarvelo
