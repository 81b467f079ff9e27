// Loading and initialising token modules, one live instance per path.
#include "platform/pkcs11/pkcs11_module.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/pkcs11/cryptoki.h"
#include "platform/pkcs11/token_error.h"
#include "platform/sys/last_error.h"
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
  if (library == nullptr) library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    OpenedLibraries().erase(path);
    SetLastError(static_cast<DWORD>(NTE_PROV_DLL_NOT_FOUND));
    return nullptr;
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
