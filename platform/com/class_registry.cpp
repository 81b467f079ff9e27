// Class registration as COM reads it from HKEY_CLASSES_ROOT: ProgIDs, CLSIDs and the module
// path of an in-process server.
#include <cstring>
#include <optional>
#include <string>

#include "platform/com/runtime.h"
#include "platform/com/runtime_internal.h"
#include "platform/registry/registry.h"

namespace platform::com::internal {
namespace {

// Closes an open key when it goes.
class KeyHandle {
 public:
  // Owns at most one open registry key; put() hands its slot to RegOpenKeyExW.
  KeyHandle() = default;
  ~KeyHandle() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  HKEY* put() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Widens each byte to one char16_t, which is only correct for ASCII text such as a GUID string.
std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

std::u16string ClsidKey(REFCLSID clsid) { return u"CLSID\\" + Ascii(GuidToString(clsid, true)); }

}  // namespace

// Reads only the unnamed default value and only as REG_SZ. The first query learns the size, and
// the second fills the buffer.
std::optional<std::u16string> ReadClassesRootDefault(const std::u16string& subkey) {
  KeyHandle key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subkey.c_str(), 0, KEY_QUERY_VALUE, key.put()) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  // An odd byte count is rounded up so every byte fits: 7 bytes give 4 characters (8 bytes).
  std::u16string data((size + 1) / 2, u'\0');
  if (size != 0 && RegQueryValueExW(key.get(), nullptr, nullptr, &type,
                                    reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The stored data usually includes its terminator, so trailing NULs are stripped: "abc" with its
  // NUL is 8 bytes, resized to 4 characters, then trimmed to 3.
  data.resize(size / 2);
  while (!data.empty() && data.back() == u'\0') data.pop_back();
  return data;
}

HRESULT InprocServerPath(REFCLSID clsid, std::u16string* path) {
  std::optional<std::u16string> value =
      ReadClassesRootDefault(ClsidKey(clsid) + u"\\InprocServer32");
  if (!value) return REGDB_E_CLASSNOTREG;
  *path = std::move(*value);
  return S_OK;
}

}  // namespace platform::com::internal

namespace {

using platform::com::internal::ReadClassesRootDefault;

// Version-independent ProgIDs name their current version in "CurVer"; a few steps at most, so a
// loop in the registry cannot hang the lookup.
constexpr int kMaxCurVerSteps = 4;

// Follows CurVer first. If that chain gives nothing usable, or the step cap is reached, this
// ProgID's own CLSID key is used. A CurVer naming itself is skipped directly.
HRESULT ResolveProgID(std::u16string prog_id, int steps, LPCLSID out) {
  if (steps < kMaxCurVerSteps) {
    std::optional<std::u16string> current = ReadClassesRootDefault(prog_id + u"\\CurVer");
    if (current && !current->empty() && *current != prog_id &&
        SUCCEEDED(ResolveProgID(*current, steps + 1, out))) {
      return S_OK;
    }
  }
  std::optional<std::u16string> text = ReadClassesRootDefault(prog_id + u"\\CLSID");
  if (!text) return CO_E_CLASSSTRING;
  // Any result of CLSIDFromString other than S_OK, including other success codes, is reported as
  // CO_E_CLASSSTRING.
  return CLSIDFromString(text->c_str(), out) == S_OK ? S_OK : CO_E_CLASSSTRING;
}

}  // namespace

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (lpszProgID == nullptr || lpclsid == nullptr) return E_INVALIDARG;
  *lpclsid = CLSID_NULL;
  // The out-value was cleared above, so every failure below leaves CLSID_NULL.
  std::u16string prog_id(lpszProgID);
  // An empty name or one that climbs out of its key names no ProgID.
  if (prog_id.empty() || prog_id.find(u'\\') != std::u16string::npos) return CO_E_CLASSSTRING;
  CLSID clsid{};
  HRESULT hr = ResolveProgID(prog_id, 0, &clsid);
  if (FAILED(hr)) return hr;
  *lpclsid = clsid;
  return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
  if (lplpszProgID == nullptr) return E_INVALIDARG;
  *lplpszProgID = nullptr;
  std::u16string key = u"CLSID\\";
  for (char c : platform::GuidToString(clsid, true)) key.push_back(static_cast<char16_t>(c));
  std::optional<std::u16string> prog_id = ReadClassesRootDefault(key + u"\\ProgID");
  if (!prog_id || prog_id->empty()) return REGDB_E_CLASSNOTREG;
  // The size includes the terminator: 5 characters give 12 bytes. The copy comes from
  // CoTaskMemAlloc and belongs to the caller.
  size_t bytes = (prog_id->size() + 1) * sizeof(char16_t);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, prog_id->c_str(), bytes);
  *lplpszProgID = copy;
  return S_OK;
}
