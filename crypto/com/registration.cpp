// The module's COM entry points: the class object of Palvex, the unload answer, and the
// registration and removal of the class, its ProgIDs, AppID and type-library entries in HKCR.
#include <string>

#include "crypto/com/palvex.h"
#include "platform/com/hresult.h"
#include "platform/com/typeinfo.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/sys/module_path.h"
#include "platform/text/code_page.h"

#define VD_API extern "C" __attribute__((visibility("default")))

namespace vardec {

platform::com::ModuleLockCount& ModuleLocks() {
  static platform::com::ModuleLockCount locks;
  return locks;
}

}  // namespace vardec

namespace {

constexpr char kAppId[] = "{617947E4-1443-4F7F-B871-D9E1CC0B2877}";
constexpr char kProgId[] = "Vardec.Palvex.5.2";
constexpr char kIndependentProgId[] = "Vardec.Palvex";
constexpr char kClassName[] = "Palvex Class";
constexpr LCID kVardecLibLocale = 0x409;

std::string Clsid() { return platform::GuidToString(CLSID_Palvex); }
std::string Libid() { return platform::GuidToString(LIBID_VARDECLib); }

// SetValue: creates HKCR `path` and sets its value `name` ("" for the default) to `text`.
HRESULT SetValue(const std::string& path, const char* name, const std::u16string& text) {
  platform::RegKey key;
  LONG rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            key.put(), nullptr);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  const std::u16string wide_name = platform::text::ToUtf16(name, CP_ACP);
  rc = RegSetValueExW(key.get(), wide_name.empty() ? nullptr : wide_name.c_str(), 0, REG_SZ,
                      reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  return HRESULT_FROM_WIN32(rc);
}

HRESULT SetValue(const std::string& path, const char* name, const std::string& text) {
  return SetValue(path, name, platform::text::ToUtf16(text, CP_UTF8));
}

// CreateKey: creates HKCR `path` without values.
HRESULT CreateKey(const std::string& path) {
  platform::RegKey key;
  return HRESULT_FROM_WIN32(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0,
                                            KEY_WRITE, nullptr, key.put(), nullptr));
}

// DeleteTree: removes HKCR `path` with everything under it; a missing key is no failure.
HRESULT DeleteTree(const std::string& path) {
  LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str());
  if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
  if (rc == ERROR_SUCCESS) {
    rc = RegDeleteKeyA(HKEY_CLASSES_ROOT, path.c_str());
    if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
  }
  return HRESULT_FROM_WIN32(rc);
}

std::string ModulePathText() {
  return platform::ModulePath(reinterpret_cast<const void*>(&ModulePathText)).string();
}

// The steps of registration, each stopping at its first failure.
HRESULT RegisterAppId() {
  const std::string file =
      platform::ModulePath(reinterpret_cast<const void*>(&ModulePathText)).filename().string();
  HRESULT hr = SetValue(std::string("AppID\\") + kAppId, "", std::string("Vardec"));
  if (SUCCEEDED(hr)) hr = SetValue("AppID\\" + file, "AppID", std::string(kAppId));
  return hr;
}

HRESULT RegisterClass() {
  const std::string clsid = Clsid();
  const std::string key = "CLSID\\" + clsid;
  HRESULT hr = S_OK;
  auto step = [&hr](HRESULT next) {
    if (SUCCEEDED(hr)) hr = next;
  };
  step(SetValue(kProgId, "", std::string(kClassName)));
  step(SetValue(std::string(kProgId) + "\\CLSID", "", clsid));
  step(SetValue(kIndependentProgId, "", std::string(kClassName)));
  step(SetValue(std::string(kIndependentProgId) + "\\CLSID", "", clsid));
  step(SetValue(std::string(kIndependentProgId) + "\\CurVer", "", std::string(kProgId)));
  // The class key is written anew each time, so registering twice leaves the same content.
  step(DeleteTree(key));
  step(SetValue(key, "", std::string(kClassName)));
  step(SetValue(key, "AppID", std::string(kAppId)));
  step(SetValue(key + "\\ProgID", "", std::string(kProgId)));
  step(SetValue(key + "\\VersionIndependentProgID", "", std::string(kIndependentProgId)));
  step(CreateKey(key + "\\Programmable"));
  step(SetValue(key + "\\InprocServer32", "", ModulePathText()));
  step(SetValue(key + "\\InprocServer32", "ThreadingModel", std::string("Apartment")));
  step(SetValue(key + "\\TypeLib", "", Libid()));
  return hr;
}

// RegisterModuleTypeLib: registers the type library this module file carries.
HRESULT RegisterModuleTypeLib() {
  const std::u16string module = platform::text::Utf8ToUtf16(ModulePathText());
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLib(module.c_str(), &library);
  if (FAILED(hr)) return hr;
  const std::u16string help_dir = platform::text::Utf8ToUtf16(
      platform::ModuleDir(reinterpret_cast<const void*>(&ModulePathText)).string());
  hr = RegisterTypeLib(library, module.c_str(), help_dir.c_str());
  library->Release();
  return hr;
}

HRESULT UnregisterClassAndTypeLib() {
  HRESULT hr = S_OK;
  auto step = [&hr](HRESULT next) {
    if (SUCCEEDED(hr)) hr = next;
  };
  step(DeleteTree(kProgId));
  step(DeleteTree(kIndependentProgId));
  step(DeleteTree("CLSID\\" + Clsid()));
  if (SUCCEEDED(hr)) {
    // A library that is not registered any more is no failure of unregistering.
    HRESULT removed =
        UnRegisterTypeLib(LIBID_VARDECLib, kVardecLibMajor, kVardecLibMinor, kVardecLibLocale,
                          SYS_WIN64);
    if (removed != TYPE_E_LIBNOTREGISTERED) hr = removed;
  }
  return hr;
}

HRESULT UnregisterAppId() {
  const std::string file =
      platform::ModulePath(reinterpret_cast<const void*>(&ModulePathText)).filename().string();
  HRESULT hr = DeleteTree(std::string("AppID\\") + kAppId);
  if (SUCCEEDED(hr)) hr = DeleteTree("AppID\\" + file);
  return hr;
}

}  // namespace

// DllCanUnloadNow: S_OK when no object, factory or server lock is alive, else S_FALSE.
VD_API HRESULT DllCanUnloadNow() { return vardec::ModuleLocks().CanUnloadNow(); }

// DllGetClassObject: the class factory of Palvex for `riid`, made at the first request and the
// same one after; E_POINTER for a null out-pointer, CLASS_E_CLASSNOTAVAILABLE for another class.
VD_API HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (rclsid != CLSID_Palvex) return CLASS_E_CLASSNOTAVAILABLE;
  return platform::com::ClassFactory<CPalvex>::Shared(vardec::ModuleLocks(), riid, ppv);
}

// DllRegisterServer: the AppID entries, then the class and ProgID entries and the type
// library; S_OK or the first failing step's HRESULT.
VD_API HRESULT DllRegisterServer() {
  try {
    HRESULT hr = RegisterAppId();
    if (SUCCEEDED(hr)) hr = RegisterClass();
    if (SUCCEEDED(hr)) hr = RegisterModuleTypeLib();
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;  // a key path or value could not be held
  }
}

// DllUnregisterServer: removes the class, ProgID and type-library entries, then the AppID
// entries; S_OK or the first failing step's HRESULT.
VD_API HRESULT DllUnregisterServer() {
  try {
    HRESULT hr = UnregisterClassAndTypeLib();
    if (SUCCEEDED(hr)) hr = UnregisterAppId();
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
