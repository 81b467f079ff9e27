// The portal library as an in-process COM server: its class factory, unloading, and the
// registry entries of its class and ProgID, with the type library this module file carries.
#include <array>
#include <string>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/com/module.h"
#include "platform/com/typeinfo.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/sys/module_path.h"
#include "platform/text/code_page.h"
#include "platform/text/file_name.h"
#include "portal/module/TVLDLLUnit.h"

#define TARVELO_EXPORT extern "C" __attribute__((visibility("default")))

namespace tarvelo {

platform::com::ModuleLockCount& TarveloModule() {
  static platform::com::ModuleLockCount module;
  return module;
}

namespace {

// One registry value: HKCR `key` (with "{CLSID}", "{LIBID}", "{IID}" put in), value `name`
// ("" for the default value) = `data` (with "{PATH}" and "{FOLDER}" put in).
struct RegistryEntry {
  std::string_view key;
  std::string_view name;
  std::string_view data;
};

constexpr std::array<RegistryEntry, 8> kRegistryEntries = {{
    {"Tarvelo_Library.TVLDLL", "", "TVLDLL version 3.0"},
    {"Tarvelo_Library.TVLDLL\\CLSID", "", "{CLSID}"},
    {"CLSID\\{CLSID}", "", "TVLDLL version 3.0"},
    {"CLSID\\{CLSID}\\InprocServer32", "", "{PATH}"},
    {"CLSID\\{CLSID}\\InprocServer32", "ThreadingModel", "Apartment"},
    {"CLSID\\{CLSID}\\ProgID", "", "Tarvelo_Library.TVLDLL"},
    {"CLSID\\{CLSID}\\TypeLib", "", "{LIBID}"},
    {"CLSID\\{CLSID}\\Version", "", "3.0"},
}};

// The keys unregistration removes, each with everything under it (the type library's own
// entries go through the platform's unregistration).
constexpr std::array<std::string_view, 2> kRegisteredTrees = {"CLSID\\{CLSID}",
                                                              "Tarvelo_Library.TVLDLL"};

// The type library's version and locale (Tarvelo_Library 3.0, 0x409), as it registers.
constexpr WORD kLibraryMajor = 3;
constexpr WORD kLibraryMinor = 0;
constexpr LCID kLibraryLocale = 0x409;

void ReplaceAll(std::string& text, std::string_view what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

std::string ExpandKey(std::string_view key) {
  std::string text(key);
  ReplaceAll(text, "{CLSID}", platform::GuidToString(CLSID_TVLDLL));
  ReplaceAll(text, "{LIBID}", platform::GuidToString(LIBID_Tarvelo_Library));
  ReplaceAll(text, "{IID}", platform::GuidToString(IID_ITVLDLL));
  return text;
}

HRESULT WriteEntry(const RegistryEntry& entry, const std::u16string& path,
                   const std::u16string& folder) {
  std::u16string key = platform::text::Utf8ToUtf16(ExpandKey(entry.key));
  std::u16string name = platform::text::Utf8ToUtf16(entry.name);
  std::u16string data;
  if (entry.data == "{PATH}") {
    data = path;
  } else if (entry.data == "{FOLDER}") {
    data = folder;
  } else {
    data = platform::text::Utf8ToUtf16(ExpandKey(entry.data));
  }
  platform::RegKey handle;
  LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_WRITE, nullptr, handle.put(), nullptr);
  if (status != ERROR_SUCCESS) return SELFREG_E_CLASS;
  status = RegSetValueExW(handle.get(), name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
  return status == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

}  // namespace

}  // namespace tarvelo

// DllGetClassObject: a new factory of TVLDLL objects (every activation makes a new object);
// E_POINTER for a null out pointer, CLASS_E_CLASSNOTAVAILABLE for another class.
TARVELO_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!(rclsid == CLSID_TVLDLL)) return CLASS_E_CLASSNOTAVAILABLE;
  return platform::com::ClassFactory<tarvelo::TVLDLL>::Create(tarvelo::TarveloModule(), riid, ppv);
}

// DllCanUnloadNow: S_OK when no object, factory or server lock is alive, else S_FALSE.
TARVELO_EXPORT HRESULT DllCanUnloadNow() { return tarvelo::TarveloModule().CanUnloadNow(); }

// DllRegisterServer: writes the class, its ProgID, the type library and the interface under
// HKCR with this module's absolute path; S_OK or the first failure.
TARVELO_EXPORT HRESULT DllRegisterServer() {
  const std::filesystem::path module =
      platform::ModulePath(reinterpret_cast<const void*>(&DllRegisterServer));
  if (module.empty()) return SELFREG_E_CLASS;
  const std::u16string path = platform::text::Utf16FromFsPath(module);
  const std::u16string folder = platform::text::Utf16FromFsPath(module.parent_path());
  for (const tarvelo::RegistryEntry& entry : tarvelo::kRegistryEntries) {
    HRESULT hr = tarvelo::WriteEntry(entry, path, folder);
    if (FAILED(hr)) return hr;
  }
  // The type library this module file carries.
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLib(path.c_str(), &library);
  if (FAILED(hr)) return hr;
  hr = RegisterTypeLib(library, path.c_str(), folder.c_str());
  library->Release();
  return hr;
}

// DllUnregisterServer: removes what DllRegisterServer wrote (keys already gone are fine);
// S_OK or the first failure.
TARVELO_EXPORT HRESULT DllUnregisterServer() {
  for (std::string_view tree : tarvelo::kRegisteredTrees) {
    std::u16string key = platform::text::Utf8ToUtf16(tarvelo::ExpandKey(tree));
    LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return SELFREG_E_CLASS;
  }
  // A library that is not registered any more is no failure of unregistering.
  const HRESULT hr = UnRegisterTypeLib(LIBID_Tarvelo_Library, tarvelo::kLibraryMajor,
                                       tarvelo::kLibraryMinor, tarvelo::kLibraryLocale, SYS_WIN64);
  return hr == TYPE_E_LIBNOTREGISTERED ? S_OK : hr;
}
