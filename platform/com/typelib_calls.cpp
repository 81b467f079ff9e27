// The type-library calls: loading a library from a file or through its registration, writing and
// removing the registration under HKCR "TypeLib" and "Interface", and the dispatch helpers of
// dual interfaces.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/typelib_file.h"
#include "platform/com/typelib_objects.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/text/code_page.h"
#include "platform/text/file_name.h"

namespace {

using platform::com::typelib::TypeLibrary;

// The platform-kind subkey under which a library's path is registered.
constexpr char16_t kSysKindKey[] = u"win64";

// Each char is widened by value, which is right for ASCII text such as hex digits and GUID
// strings.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Lower-case hex without leading zeros; for example, 10 gives "a" and 0x409 gives "409".
std::u16string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%x", value);
  return Wide(text);
}

std::u16string LibKey(const GUID& libid) {
  return u"TypeLib\\" + Wide(platform::GuidToString(libid));
}

// For example, version 1.10 becomes "1.a", the form ParseVersion reads back.
std::u16string VersionText(WORD major, WORD minor) { return Hex(major) + u"." + Hex(minor); }

bool KeyExists(const std::u16string& path) {
  platform::RegKey key;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// Subkeys: the names of the subkeys of HKCR `path` (none when it does not open).
std::vector<std::u16string> Subkeys(const std::u16string& path) {
  std::vector<std::u16string> names;
  platform::RegKey key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
    return names;
  }
  // Enumeration ends at the first RegEnumKeyExW failure, whether it is the end of the list or an
  // error.
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    // length is in/out, so it is reset on every pass to the buffer size.
    DWORD length = 256;
    if (RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    names.emplace_back(name, length);
  }
  return names;
}

// DefaultText: the default value of HKCR `path` when it is a text.
std::optional<std::u16string> DefaultText(const std::u16string& path) {
  platform::RegKey key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD type = 0;
  DWORD size = 0;
  // The first query asks only for the size and type; a value that is not REG_SZ gives nullopt.
  if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  // The buffer is one character longer than the stored data, so it holds a terminator even when
  // the stored text lacks one. size is then reset to the buffer's size in bytes.
  std::u16string text(size / sizeof(char16_t) + 1, u'\0');
  size = static_cast<DWORD>(text.size() * sizeof(char16_t));
  if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                       &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Cuts at the first NUL, dropping the terminator and anything stored after it.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

bool SetText(const std::u16string& path, const char16_t* name, const std::u16string& text) {
  platform::RegKey key;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                      key.put(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The byte count includes the terminator.
  return RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))) ==
         ERROR_SUCCESS;
}

bool DeleteTree(const std::u16string& path) {
  // RegDeleteTreeW removes the subkeys and values, and RegDeleteKeyW then removes the key itself.
  // A missing key counts as success, so deleting a registration that is absent does not fail.
  LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
  if (rc == ERROR_SUCCESS) rc = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

// ParseVersion: "major.minor" in hex, as registration writes it.
std::optional<std::pair<unsigned, unsigned>> ParseVersion(const std::u16string& text) {
  unsigned major = 0;
  unsigned minor = 0;
  int used = 0;
  const std::string ascii = platform::text::Utf16ToUtf8(text);
  // %n records how many characters were consumed, and it must equal the whole text, so trailing
  // characters are rejected. Parts above 0xFFFF do not fit a WORD. For example, "2.a" gives (2,
  // 10).
  if (std::sscanf(ascii.c_str(), "%x.%x%n", &major, &minor, &used) != 2 ||
      static_cast<std::size_t>(used) != ascii.size() || major > 0xFFFF || minor > 0xFFFF) {
    return std::nullopt;
  }
  return std::make_pair(major, minor);
}

// RegisteredVersionKey: HKCR key of the highest registered minor version >= `minor` of `major`.
std::optional<std::u16string> RegisteredVersionKey(const GUID& libid, WORD major, WORD minor) {
  std::optional<std::pair<unsigned, unsigned>> best;
  std::u16string best_name;
  // Subkeys that do not parse as versions are skipped. For example, with 1.0, 1.2, 1.5 and 2.0
  // registered, a request for major 1 and minor 1 picks 1.5.
  for (const std::u16string& name : Subkeys(LibKey(libid))) {
    auto version = ParseVersion(name);
    if (!version || version->first != major || version->second < minor) continue;
    if (!best || version->second > best->second) {
      best = version;
      best_name = name;
    }
  }
  if (!best) return std::nullopt;
  return LibKey(libid) + u"\\" + best_name;
}

// RegisteredPath: the file registered under a version key for `lcid`: that locale, its primary
// language, the neutral locale, else the locale the library was registered for (a library
// registered for one locale serves every caller, since this platform has one set of texts).
std::optional<std::u16string> RegisteredPath(const std::u16string& version_key, LCID lcid) {
  // For lcid 0x409 the keys tried are "409", then "9" (the primary language in the low ten bits),
  // then "0".
  for (LCID candidate : {lcid, lcid & 0x3FFu, LCID{0}}) {
    auto path = DefaultText(version_key + u"\\" + Hex(candidate) + u"\\" + kSysKindKey);
    if (path) return path;
  }
  // FLAGS and HELPDIR are siblings of the locale keys, so they are skipped; the other subkeys are
  // tried as locales in enumeration order.
  for (const std::u16string& name : Subkeys(version_key)) {
    if (name == u"FLAGS" || name == u"HELPDIR") continue;
    auto path = DefaultText(version_key + u"\\" + name + u"\\" + kSysKindKey);
    if (path) return path;
  }
  return std::nullopt;
}

// Described: whether a type is registered under "Interface" (the automation interfaces).
bool Described(const TYPEATTR& attr) {
  // Dispinterfaces always qualify, and plain interfaces only when flagged as automation-compatible
  // or dual.
  if (attr.typekind == TKIND_DISPATCH) return true;
  return attr.typekind == TKIND_INTERFACE &&
         (attr.wTypeFlags & (TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL)) != 0;
}

// The file is read, then parsed; failure at either step gives TYPE_E_CANTLOADLIBRARY. On success
// the caller owns the reference in *pptlib.
HRESULT Load(const std::u16string& file, ITypeLib** pptlib) {
  auto image = platform::com::typelib::ReadImage(platform::text::FsPathFromUtf16(file));
  if (!image) return TYPE_E_CANTLOADLIBRARY;
  auto data = platform::com::typelib::ParseImage(*image);
  if (!data) return TYPE_E_CANTLOADLIBRARY;
  TypeLibrary* library = TypeLibrary::Create(std::move(data));
  if (library == nullptr) return E_OUTOFMEMORY;
  *pptlib = library;
  return S_OK;
}

}  // namespace

extern "C" {

HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) {
  if (pptlib == nullptr) return E_POINTER;
  *pptlib = nullptr;
  if (szFile == nullptr) return E_INVALIDARG;
  // Any exception, such as a failed allocation, becomes E_OUTOFMEMORY, so none leaves these
  // C-linkage calls.
  try {
    return Load(szFile, pptlib);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                       ITypeLib** pptlib) {
  if (pptlib == nullptr) return E_POINTER;
  *pptlib = nullptr;
  try {
    // A missing version and a missing path both mean not registered, while a registered file that
    // does not load gives Load's TYPE_E_CANTLOADLIBRARY.
    auto version_key = RegisteredVersionKey(rguid, wVerMajor, wVerMinor);
    if (!version_key) return TYPE_E_LIBNOTREGISTERED;
    auto path = RegisteredPath(*version_key, lcid);
    if (!path) return TYPE_E_LIBNOTREGISTERED;
    return Load(*path, pptlib);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
  if (ptlib == nullptr || szFullPath == nullptr) return E_INVALIDARG;
  try {
    TLIBATTR* attr = nullptr;
    HRESULT hr = ptlib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    // The attributes are copied before they are released, because the fields are used throughout
    // below.
    const TLIBATTR lib = *attr;
    ptlib->ReleaseTLibAttr(attr);
    BSTR name = nullptr;
    BSTR doc = nullptr;
    hr = ptlib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    // Adopting both strings frees them on every return path that follows.
    const platform::Bstr name_owner = platform::Bstr::adopt(name);
    const platform::Bstr doc_owner = platform::Bstr::adopt(doc);
    // The registered title is the doc string when there is one, else the library name.
    const std::u16string title(doc != nullptr ? doc : name);
    const std::u16string version_key =
        LibKey(lib.guid) + u"\\" + VersionText(lib.wMajorVerNum, lib.wMinorVerNum);
    const std::u16string full_path(szFullPath);
    std::u16string help_dir;
    if (szHelpDir != nullptr) {
      help_dir = szHelpDir;
    } else {
      // Without a help directory, the folder of the registered file is used.
      help_dir = platform::text::Utf16FromFsPath(
          platform::text::FsPathFromUtf16(full_path).parent_path());
    }
    const std::u16string libid = Wide(platform::GuidToString(lib.guid));
    // The old version key is removed first so that entries from an earlier registration, such as
    // other locales, do not survive. Each later step runs only while every step before it
    // succeeded.
    bool ok = DeleteTree(version_key);
    ok = ok && SetText(version_key, nullptr, title);
    ok = ok && SetText(version_key + u"\\FLAGS", nullptr, Hex(lib.wLibFlags));
    ok = ok && SetText(version_key + u"\\HELPDIR", nullptr, help_dir);
    // The locale goes in hex, the same form RegisteredPath looks up.
    ok = ok && SetText(version_key + u"\\" + Hex(lib.lcid) + u"\\" + kSysKindKey, nullptr,
                       full_path);
    // The loop stops at the first registry failure; types whose information cannot be fetched are
    // skipped.
    for (UINT i = 0; ok && i < ptlib->GetTypeInfoCount(); ++i) {
      ITypeInfo* info = nullptr;
      if (FAILED(ptlib->GetTypeInfo(i, &info))) continue;
      TYPEATTR* type = nullptr;
      BSTR type_name = nullptr;
      if (SUCCEEDED(info->GetTypeAttr(&type)) && Described(*type) &&
          SUCCEEDED(info->GetDocumentation(MEMBERID_NIL, &type_name, nullptr, nullptr, nullptr))) {
        const platform::Bstr type_name_owner = platform::Bstr::adopt(type_name);
        const std::u16string key = u"Interface\\" + Wide(platform::GuidToString(type->guid));
        // Each interface key is replaced with the type's name and a TypeLib subkey holding the
        // library id and the version.
        ok = DeleteTree(key) && SetText(key, nullptr, type_name) &&
             SetText(key + u"\\TypeLib", nullptr, libid) &&
             SetText(key + u"\\TypeLib", u"Version",
                     VersionText(lib.wMajorVerNum, lib.wMinorVerNum));
      }
      // The attributes are released whether or not the type was registered.
      if (type != nullptr) info->ReleaseTypeAttr(type);
      info->Release();
    }
    return ok ? S_OK : TYPE_E_REGISTRYACCESS;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

// The platform kind is not consulted; the path is always looked up under "win64".
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND) {
  try {
    const std::u16string version_key = LibKey(libID) + u"\\" + VersionText(wVerMajor, wVerMinor);
    if (!KeyExists(version_key)) return TYPE_E_LIBNOTREGISTERED;
    // The interfaces the registered file describes lose their keys, when they still name it.
    ITypeLib* library = nullptr;
    // When the registered file is missing or does not load, the interface keys are left as they
    // are and only the version key is removed.
    auto path = RegisteredPath(version_key, lcid);
    if (path && SUCCEEDED(Load(*path, &library))) {
      const std::u16string libid = Wide(platform::GuidToString(libID));
      for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
        TYPEKIND kind{};
        ITypeInfo* info = nullptr;
        if (FAILED(library->GetTypeInfoType(i, &kind)) ||
            FAILED(library->GetTypeInfo(i, &info))) {
          continue;
        }
        TYPEATTR* type = nullptr;
        if (SUCCEEDED(info->GetTypeAttr(&type)) && Described(*type)) {
          const std::u16string key = u"Interface\\" + Wide(platform::GuidToString(type->guid));
          // A missing TypeLib value compares unequal, so only interfaces that still name this
          // library lose their keys.
          if (DefaultText(key + u"\\TypeLib") == libid && !DeleteTree(key)) {
            info->Release();
            library->Release();
            return TYPE_E_REGISTRYACCESS;
          }
        }
        info->Release();
      }
      library->Release();
    }
    if (!DeleteTree(version_key)) return TYPE_E_REGISTRYACCESS;
    // The library's own key goes once no versions remain under it; a failure here does not change
    // the result.
    if (Subkeys(LibKey(libID)).empty()) DeleteTree(LibKey(libID));
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

// GetIDsOfNames and Invoke are forwarded to the type information, which does the name lookup and
// the vtable call.
HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* rgszNames, UINT cNames,
                          DISPID* rgdispid) {
  if (ptinfo == nullptr) return E_INVALIDARG;
  return ptinfo->GetIDsOfNames(rgszNames, cNames, rgdispid);
}

HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags,
                   DISPPARAMS* pparams, VARIANT* pvarResult, EXCEPINFO* pexcepinfo,
                   UINT* puArgErr) {
  if (ptinfo == nullptr) return E_INVALIDARG;
  return ptinfo->Invoke(_this, dispidMember, wFlags, pparams, pvarResult, pexcepinfo, puArgErr);
}

}  // extern "C"
