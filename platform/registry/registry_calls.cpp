// The Windows registry calls, "A" (names and texts in the ANSI code page) and "W" (UTF-16)
// alike: arguments checked, texts converted at the edge, Windows' buffer size rules applied.
// Nothing is thrown across these calls.
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/names.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_core.h"
#include "platform/registry/registry_state.h"
#include "platform/text/code_page.h"

namespace platform::registry {
namespace {

// Every entry point runs its body through Guarded, so no exception leaves the C-style calls. An
// allocation failure anywhere in conversion or storage becomes ERROR_NOT_ENOUGH_MEMORY, and any
// other exception becomes ERROR_INVALID_PARAMETER.
template <typename F>
LONG Guarded(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return ERROR_INVALID_PARAMETER;
  }
}

// ---- names and texts at the edge ----

std::string ToStored(std::string_view ansi) { return platform::text::AnsiToUtf8(ansi); }
// Names and texts are stored as UTF-8 whatever the caller's encoding, so a value written through
// "A" reads back through "W" and the reverse. The overload is picked by the view's character type.
std::string ToStored(std::u16string_view wide) { return platform::text::Utf16ToUtf8(wide); }

// FromStored turns stored UTF-8 back into the caller's encoding. The WCHAR specialization returns
// std::u16string, so WCHAR must be char16_t here.
template <typename Ch>
std::basic_string<Ch> FromStored(std::string_view utf8);
template <>
std::string FromStored<char>(std::string_view utf8) {
  return platform::text::Utf8ToAnsi(utf8);
}
template <>
std::u16string FromStored<WCHAR>(std::string_view utf8) {
  return platform::text::Utf8ToUtf16(utf8);
}

// NameIn: a caller's NUL-terminated name in stored form; nullopt for NULL.
template <typename Ch>
std::optional<std::string> NameIn(const Ch* name) {
  // NULL stays distinct from "" so each call can decide what a missing name means. QueryValueT
  // maps it to the default value "", DeleteKeyT rejects it, and DeleteTreeT passes it on as
  // nullopt.
  if (name == nullptr) return std::nullopt;
  return ToStored(std::basic_string_view<Ch>(name));
}

// The result only borrows the string inside *s, so the optional must outlive every use of the
// view. The callers keep it in a named local for that reason.
std::optional<std::string_view> View(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// DataIn: the stored form of the caller's value data. Texts end at their first NUL (or at
// cbData) and are kept as UTF-8; other types keep their bytes.
template <typename Ch>
LONG DataIn(DWORD type, const BYTE* data, DWORD size, std::string* out) {
  // The checks run in this order. NULL data with a nonzero size is ERROR_NOACCESS before the size
  // limit is looked at, and size 0 stores empty data whether or not a pointer was given.
  if (data == nullptr && size != 0) return ERROR_NOACCESS;
  if (size > kMaxValueDataBytes) return ERROR_INVALID_PARAMETER;
  if (size == 0) {
    out->clear();
    return ERROR_SUCCESS;
  }
  // Non-text types, multi-strings included, keep their exact bytes with no NUL trimming.
  if (!IsTextType(type)) {
    out->assign(reinterpret_cast<const char*>(data), size);
    return ERROR_SUCCESS;
  }
  // The size is counted in whole characters, so a "W" text with cbData 7 gives 3 UTF-16 units and
  // its last byte is not read. For example, "A" data "ab\0cd" of size 5 is cut at the NUL to "ab".
  std::basic_string<Ch> text(size / sizeof(Ch), Ch{});
  std::memcpy(text.data(), data, text.size() * sizeof(Ch));  // the caller's buffer may be unaligned
  if (const size_t nul = text.find(Ch{}); nul != std::basic_string<Ch>::npos) text.resize(nul);
  *out = ToStored(std::basic_string_view<Ch>(text));
  return ERROR_SUCCESS;
}

// DataOut: the bytes a caller receives for `v`: texts in the caller's encoding with their NUL.
template <typename Ch>
std::string DataOut(const RegValue& v) {
  // Non-text data goes back byte for byte. A text gains exactly one NUL, so "Žluť" comes out as 5
  // bytes through "A" and 10 through "W".
  if (!IsTextType(v.type)) return v.data;
  std::basic_string<Ch> text = FromStored<Ch>(v.data);
  // The buffer is sized for the text plus one zero character. Only the text is copied, so the zero
  // tail left by construction is the NUL.
  std::string bytes((text.size() + 1) * sizeof(Ch), '\0');
  std::memcpy(bytes.data(), text.data(), text.size() * sizeof(Ch));
  return bytes;
}

// CopyData: Windows' size rule. No buffer: the size needed. A buffer smaller than that:
// ERROR_MORE_DATA and the size needed. Otherwise the data and its size.
LONG CopyData(const std::string& bytes, BYTE* data, DWORD* size) {
  // The callers reject a data buffer without a size before getting here. A NULL size therefore
  // means nothing was asked, and success only reports that the value exists.
  if (size == nullptr) return ERROR_SUCCESS;
  const auto needed = static_cast<DWORD>(bytes.size());
  if (data == nullptr) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  // For example, if 10 bytes are needed and *size is 9, the result is ERROR_MORE_DATA with *size
  // set to 10 and the buffer untouched. With *size 18, 10 bytes are copied and *size becomes 10.
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (needed != 0) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// CopyName: a name into a caller's buffer of *count characters (NUL included); on success
// *count is the length without the NUL. A short buffer is ERROR_MORE_DATA and stays untouched.
template <typename Ch>
LONG CopyName(std::string_view stored, Ch* buffer, DWORD* count) {
  // Counts are in characters of the caller's encoding after conversion, so one stored name can
  // need different counts through "A" and "W". For example, "alpha" with *count 5 fails because
  // its 5 characters and NUL need 6. With *count 6 it writes "alpha" and its NUL and sets *count
  // to 5.
  const std::basic_string<Ch> name = FromStored<Ch>(stored);
  // The callers have already checked buffer and count for NULL. The name must fit with its NUL,
  // hence <= rather than <.
  if (*count <= name.size()) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.data(), name.size() * sizeof(Ch));
  buffer[name.size()] = Ch{};
  *count = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// ---- the calls, once for both encodings ----

template <typename Ch>
LONG OpenKeyT(HKEY key, const Ch* sub_key, REGSAM desired, HKEY* result) {
  // A NULL sub_key reaches OpenOrCreate as nullopt, not as an empty name. The false flag means
  // open only, with no disposition to report.
  return Guarded([&] {
    const std::optional<std::string> sub = NameIn(sub_key);
    return OpenOrCreate(key, View(sub), desired, false, result, nullptr);
  });
}

template <typename Ch>
LONG CreateKeyT(HKEY key, const Ch* sub_key, DWORD options, REGSAM desired, HKEY* result,
                DWORD* disposition) {
  return Guarded([&] {
    // The handle is cleared before the option check, so a rejected option still leaves the caller
    // holding NULL rather than an old value.
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;  // no volatile keys
    const std::optional<std::string> sub = NameIn(sub_key);
    return OpenOrCreate(key, View(sub), desired, true, result, disposition);
  });
}

template <typename Ch>
LONG QueryValueT(HKEY key, const Ch* name, DWORD* reserved, DWORD* type, BYTE* data,
                 DWORD* size) {
  return Guarded([&] {
    // A data buffer is useless without a size to bound it. A NULL size together with NULL data is
    // allowed and only asks whether the value exists.
    if (reserved != nullptr || (data != nullptr && size == nullptr)) {
      return ERROR_INVALID_PARAMETER;
    }
    RegValue v;
    // A NULL value name means the default value, stored under "". Error codes from QueryValue,
    // such as ERROR_FILE_NOT_FOUND, go back unchanged and leave *type untouched.
    if (LONG rc = QueryValue(key, NameIn(name).value_or(""), &v); rc != ERROR_SUCCESS) return rc;
    if (type != nullptr) *type = v.type;
    // The type is reported before CopyData runs, so the caller learns it even when the buffer
    // turns out too short.
    return CopyData(DataOut<Ch>(v), data, size);
  });
}

template <typename Ch>
LONG SetValueT(HKEY key, const Ch* name, DWORD type, const BYTE* data, DWORD size) {
  return Guarded([&] {
    std::string stored;
    // The data is checked and converted before SetValue is reached, so bad data fails without any
    // change to the key.
    if (LONG rc = DataIn<Ch>(type, data, size, &stored); rc != ERROR_SUCCESS) return rc;
    return SetValue(key, NameIn(name).value_or(""), type, std::move(stored));
  });
}

template <typename Ch>
LONG DeleteValueT(HKEY key, const Ch* name) {
  // NULL and "" both name the default value.
  return Guarded([&] { return DeleteValue(key, NameIn(name).value_or("")); });
}

template <typename Ch>
LONG DeleteKeyT(HKEY key, const Ch* sub_key) {
  return Guarded([&] {
    // NULL is rejected here, unlike in DeleteTreeT, so the dereference below always has a name. An
    // empty name names the handle's own key.
    if (sub_key == nullptr) return ERROR_INVALID_PARAMETER;
    return DeleteKey(key, *NameIn(sub_key));
  });
}

template <typename Ch>
LONG DeleteTreeT(HKEY key, const Ch* sub_key) {
  return Guarded([&] {
    // NULL reaches DeleteTree as nullopt. The tests show that this clears the key's subkeys and
    // values but keeps the key itself.
    const std::optional<std::string> sub = NameIn(sub_key);
    return DeleteTree(key, View(sub));
  });
}

template <typename Ch>
LONG EnumKeyT(HKEY key, DWORD index, Ch* name, DWORD* name_count, DWORD* reserved, Ch* cls,
              DWORD* cls_count, FILETIME* last_write) {
  return Guarded([&] {
    // The name buffer and its count are both required. A class buffer needs its count too, but the
    // count may come alone to ask for the class length.
    if (name == nullptr || name_count == nullptr || reserved != nullptr ||
        (cls != nullptr && cls_count == nullptr)) {
      return ERROR_INVALID_PARAMETER;
    }
    std::string stored;
    if (LONG rc = EnumKey(key, index, &stored, last_write); rc != ERROR_SUCCESS) return rc;
    // The name is copied first, so when the class check below fails the name buffer has already
    // been filled.
    if (LONG rc = CopyName<Ch>(stored, name, name_count); rc != ERROR_SUCCESS) return rc;
    // Keys carry no class: an empty one.
    if (cls_count != nullptr) {
      // Even an empty class needs room for its NUL, hence ERROR_MORE_DATA at a count of 0. In
      // every other case *cls_count becomes 0, the empty class's length.
      if (cls != nullptr) {
        if (*cls_count == 0) return ERROR_MORE_DATA;
        cls[0] = Ch{};
      }
      *cls_count = 0;
    }
    return ERROR_SUCCESS;
  });
}

template <typename Ch>
LONG EnumValueT(HKEY key, DWORD index, Ch* name, DWORD* name_count, DWORD* reserved,
                DWORD* type, BYTE* data, DWORD* size) {
  return Guarded([&] {
    if (name == nullptr || name_count == nullptr || reserved != nullptr ||
        (data != nullptr && size == nullptr)) {
      return ERROR_INVALID_PARAMETER;
    }
    RegValue v;
    if (LONG rc = EnumValue(key, index, &v); rc != ERROR_SUCCESS) return rc;
    // The name is copied before anything else is reported, so a name buffer that is too short
    // stops the call before the type or data is set.
    if (LONG rc = CopyName<Ch>(v.name, name, name_count); rc != ERROR_SUCCESS) return rc;
    if (type != nullptr) *type = v.type;
    // The data follows CopyData's rules. A short data buffer therefore gives ERROR_MORE_DATA and
    // the needed size after the name and type are already filled in.
    return CopyData(DataOut<Ch>(v), data, size);
  });
}

}  // namespace
}  // namespace platform::registry

using namespace platform::registry;  // NOLINT: the C-style entry points below forward only

// ulOptions is not used. Only the sub key and the rights reach OpenKeyT.
LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired,
                   PHKEY phkResult) {
  return OpenKeyT(hKey, lpSubKey, samDesired, phkResult);
}
LONG RegOpenKeyExW(HKEY hKey, const WCHAR* lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired,
                   PHKEY phkResult) {
  return OpenKeyT(hKey, lpSubKey, samDesired, phkResult);
}
// Reserved, lpClass and lpSecurityAttributes are not used. dwOptions must still be
// REG_OPTION_NON_VOLATILE.
LONG RegCreateKeyExA(HKEY hKey, const char* lpSubKey, DWORD /*Reserved*/, char* /*lpClass*/,
                     DWORD dwOptions, REGSAM samDesired, const void* /*lpSecurityAttributes*/,
                     PHKEY phkResult, DWORD* lpdwDisposition) {
  return CreateKeyT(hKey, lpSubKey, dwOptions, samDesired, phkResult, lpdwDisposition);
}
LONG RegCreateKeyExW(HKEY hKey, const WCHAR* lpSubKey, DWORD /*Reserved*/, WCHAR* /*lpClass*/,
                     DWORD dwOptions, REGSAM samDesired, const void* /*lpSecurityAttributes*/,
                     PHKEY phkResult, DWORD* lpdwDisposition) {
  return CreateKeyT(hKey, lpSubKey, dwOptions, samDesired, phkResult, lpdwDisposition);
}
LONG RegCreateKeyA(HKEY hKey, const char* lpSubKey, PHKEY phkResult) {
  // The old call asks for the most the caller may have: everything, or reading on a
  // read-only hive.
  return CreateKeyT(hKey, lpSubKey, REG_OPTION_NON_VOLATILE, kMaximumAllowed, phkResult, nullptr);
}
LONG RegCloseKey(HKEY hKey) {
  // Close has no template helper, so the exception guard is applied here directly.
  return Guarded([&] { return Close(hKey); });
}
LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType,
                      BYTE* lpData, DWORD* lpcbData) {
  return QueryValueT(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData);
}
LONG RegQueryValueExW(HKEY hKey, const WCHAR* lpValueName, DWORD* lpReserved, DWORD* lpType,
                      BYTE* lpData, DWORD* lpcbData) {
  return QueryValueT(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData);
}
LONG RegSetValueExA(HKEY hKey, const char* lpValueName, DWORD /*Reserved*/, DWORD dwType,
                    const BYTE* lpData, DWORD cbData) {
  // The template argument tells DataIn to read text data as single bytes here and as UTF-16 units
  // in the "W" form.
  return SetValueT<char>(hKey, lpValueName, dwType, lpData, cbData);
}
LONG RegSetValueExW(HKEY hKey, const WCHAR* lpValueName, DWORD /*Reserved*/, DWORD dwType,
                    const BYTE* lpData, DWORD cbData) {
  return SetValueT<WCHAR>(hKey, lpValueName, dwType, lpData, cbData);
}
LONG RegDeleteValueA(HKEY hKey, const char* lpValueName) {
  return DeleteValueT(hKey, lpValueName);
}
LONG RegDeleteValueW(HKEY hKey, const WCHAR* lpValueName) {
  return DeleteValueT(hKey, lpValueName);
}
LONG RegDeleteKeyA(HKEY hKey, const char* lpSubKey) { return DeleteKeyT(hKey, lpSubKey); }
LONG RegDeleteKeyW(HKEY hKey, const WCHAR* lpSubKey) { return DeleteKeyT(hKey, lpSubKey); }
LONG RegDeleteTreeA(HKEY hKey, const char* lpSubKey) { return DeleteTreeT(hKey, lpSubKey); }
LONG RegDeleteTreeW(HKEY hKey, const WCHAR* lpSubKey) { return DeleteTreeT(hKey, lpSubKey); }
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName, DWORD* lpReserved,
                   char* lpClass, DWORD* lpcchClass, FILETIME* lpftLastWriteTime) {
  return EnumKeyT(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass,
                  lpftLastWriteTime);
}
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, WCHAR* lpName, DWORD* lpcchName, DWORD* lpReserved,
                   WCHAR* lpClass, DWORD* lpcchClass, FILETIME* lpftLastWriteTime) {
  return EnumKeyT(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass,
                  lpftLastWriteTime);
}
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, char* lpValueName, DWORD* lpcchValueName,
                   DWORD* lpReserved, DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
  return EnumValueT(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData,
                    lpcbData);
}
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, WCHAR* lpValueName, DWORD* lpcchValueName,
                   DWORD* lpReserved, DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
  return EnumValueT(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData,
                    lpcbData);
}
