// Activation of in-process servers: the registered module is loaded once by absolute path and
// kept; its DllGetClassObject hands out class objects; CoFreeUnusedLibraries unloads modules
// whose DllCanUnloadNow allows it.
#include <dlfcn.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/com/runtime_internal.h"
#include "platform/text/code_page.h"

namespace {

struct LoadedModule {
  void* handle;
  LPFNGETCLASSOBJECT get_class_object;
  LPFNCANUNLOADNOW can_unload_now;  // null: the module stays loaded
};

struct ModuleTable {
  // Recursive: a module's DllGetClassObject may itself create objects of other modules.
  std::recursive_mutex mutex;
  std::vector<LoadedModule> modules;
};

// Never destroyed: modules stay loaded until the process ends.
ModuleTable& Table() {
  static ModuleTable* table = new ModuleTable;
  return *table;
}

// The loaded module for `path`, loading it on first use. Called with the table locked.
HRESULT LoadModule(ModuleTable& table, const std::string& path, LoadedModule** out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return CO_E_DLLNOTFOUND;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return CO_E_ERRORINDLL;
  // The same file reached by another name gives the same handle; keep one entry for it.
  for (LoadedModule& m : table.modules) {
    if (m.handle == handle) {
      ::dlclose(handle);
      *out = &m;
      return S_OK;
    }
  }
  auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(handle, "DllGetClassObject"));
  if (get == nullptr) {
    ::dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  auto can_unload = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(handle, "DllCanUnloadNow"));
  table.modules.push_back({handle, get, can_unload});
  *out = &table.modules.back();
  return S_OK;
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pvReserved, REFIID riid,
                         void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!platform::com::internal::ApartmentEntered()) return CO_E_NOTINITIALIZED;
  if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  std::u16string registered;
  HRESULT hr = platform::com::internal::InprocServerPath(rclsid, &registered);
  if (FAILED(hr)) return hr;
  // Only an absolute path: a bare or relative name would load whatever the search path or the
  // current folder offers.
  if (registered.empty() || registered.front() != u'/') return CO_E_DLLNOTFOUND;
  std::string path = platform::text::Utf16ToUtf8(registered);

  ModuleTable& table = Table();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  LoadedModule* module = nullptr;
  hr = LoadModule(table, path, &module);
  if (FAILED(hr)) return hr;
  return module->get_class_object(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (factory == nullptr) return E_UNEXPECTED;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

void CoFreeUnusedLibraries() {
  ModuleTable& table = Table();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  for (size_t i = 0; i < table.modules.size();) {
    LoadedModule& m = table.modules[i];
    if (m.can_unload_now != nullptr && m.can_unload_now() == S_OK) {
      void* handle = m.handle;
      table.modules.erase(table.modules.begin() + static_cast<std::ptrdiff_t>(i));
      ::dlclose(handle);
    } else {
      ++i;
    }
  }
}
