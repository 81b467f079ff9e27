// Loading and initialising token modules, one live instance per path.
#include "platform/pkcs11/pkcs11_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>

#include <map>
#include <mutex>

#include "platform/pkcs11/cryptoki.h"
#include "platform/pkcs11/token_error.h"
#include "platform/sys/last_error.h"
#include "platform/sys/trusted_file.h"
#include "platform/sys/unique_fd.h"
#include "platform/win_error.h"

namespace platform::pkcs11 {
namespace {

std::mutex g_modules_mutex;

// The live module of each path. Libraries are never unloaded: a module may have handed
// pointers (its locks, its crypto library's exit handlers) to the process.
std::map<std::string, std::weak_ptr<Pkcs11Module>>& LiveModules() {
  static auto* modules = new std::map<std::string, std::weak_ptr<Pkcs11Module>>();
  return *modules;
}

std::map<std::string, void*>& OpenedLibraries() {
  static auto* libraries = new std::map<std::string, void*>();
  return *libraries;
}

// TrustedModuleFile: the real path of the module at `path` when it is a regular file that only
// root or the user may have put there (it, and its folder, writable by nobody else), as the
// code of a module runs in this process; empty with NTE_PROV_DLL_NOT_FOUND (no such file) or
// NTE_PERM (refused, and said so on the error output).
std::string TrustedModuleFile(const std::string& path) {
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) {
    SetLastError(static_cast<DWORD>(NTE_PROV_DLL_NOT_FOUND));
    return {};
  }
  const UniqueFd fd(open(real, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(static_cast<DWORD>(NTE_PROV_DLL_NOT_FOUND));
    return {};
  }
  if (!CheckTrustedFile(real, fd.get(), TrustedOwner::kUserOrRoot)) {
    SetLastError(static_cast<DWORD>(NTE_PERM));
    return {};
  }
  return real;
}

}  // namespace

Pkcs11Module::Pkcs11Module(std::string path, ck_function_list* functions, bool finalize)
    : path_(std::move(path)), functions_(functions), finalize_(finalize) {}

Pkcs11Module::~Pkcs11Module() {
  if (finalize_) functions_->C_Finalize(nullptr);
}

Pkcs11ModuleRef Pkcs11Module::Load(const std::string& path) {
  if (path.empty() || path.front() != '/') {
    SetLastError(static_cast<DWORD>(NTE_PROV_DLL_NOT_FOUND));
    return nullptr;
  }
  std::lock_guard guard(g_modules_mutex);
  if (Pkcs11ModuleRef live = LiveModules()[path].lock()) return live;
  void*& library = OpenedLibraries()[path];
  if (library == nullptr) {
    const std::string real = TrustedModuleFile(path);
    if (!real.empty()) library = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      OpenedLibraries().erase(path);
      if (!real.empty()) SetLastError(static_cast<DWORD>(NTE_PROV_DLL_NOT_FOUND));
      return nullptr;
    }
  }
  auto get_list = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
  ck_function_list* functions = nullptr;
  if (get_list == nullptr || get_list(&functions) != CKR_OK || functions == nullptr) {
    SetLastError(static_cast<DWORD>(NTE_PROV_DLL_NOT_FOUND));
    return nullptr;
  }
  // The module makes its own locks: several threads of the module may call it.
  ck_c_initialize_args args{};
  args.flags = CKF_OS_LOCKING_OK;
  const ck_rv_t rv = functions->C_Initialize(&args);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    SetLastError(TokenError(rv));
    return nullptr;
  }
  auto module = std::make_shared<Pkcs11Module>(path, functions, rv == CKR_OK);
  LiveModules()[path] = module;
  return module;
}

}  // namespace platform::pkcs11
