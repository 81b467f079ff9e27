// BSTR: a UTF-16 string (char16_t) preceded by its length in bytes (4 bytes) and followed by a
// NUL character, allocated with malloc. A null BSTR and an empty one are different values that
// both have length 0. platform::Bstr owns one.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

using BSTR = WCHAR*;

// C linkage under the Windows names, so C and ctypes callers reach them as on Windows.
extern "C" {

// SysAllocString: a new BSTR holding the NUL-terminated `psz`; null for a null `psz` or when out
// of memory. The caller frees it with SysFreeString.
BSTR SysAllocString(const WCHAR* psz);
// SysAllocStringLen: a new BSTR of `ui` characters copied from `strIn` (which may hold NULs), or
// left uninitialised when `strIn` is null; always terminated. Null when out of memory.
BSTR SysAllocStringLen(const WCHAR* strIn, UINT ui);
// SysAllocStringByteLen: a new BSTR of `len` bytes copied from `psz` (uninitialised when null);
// any byte count, odd ones included; followed by two or more NUL bytes. Null when out of memory.
BSTR SysAllocStringByteLen(const char* psz, UINT len);
// SysReAllocString: replaces *pbstr by a new copy of `psz` (empty for a null `psz`) and frees
// the old one; `psz` may point into the old string. FALSE, with *pbstr unchanged, when out of
// memory or when `pbstr` is null.
INT SysReAllocString(BSTR* pbstr, const WCHAR* psz);
// SysReAllocStringLen: as SysReAllocString with `len` characters from `psz`; a null `psz` keeps
// the old characters as far as they reach (the rest uninitialised).
INT SysReAllocStringLen(BSTR* pbstr, const WCHAR* psz, UINT len);
// SysFreeString: frees a BSTR; null is a no-op.
void SysFreeString(BSTR bstrString);
// SysStringLen: the length in characters (byte length / 2); 0 for null.
UINT SysStringLen(BSTR pbstr);
// SysStringByteLen: the length in bytes; 0 for null.
UINT SysStringByteLen(BSTR bstr);

}  // extern "C"

namespace platform {

// Bstr: owns one BSTR (or null) and frees it when it goes. Move-only.
class Bstr {
 public:
  Bstr() = default;
  // A copy of `text` (an empty, non-null BSTR for empty text).
  explicit Bstr(std::u16string_view text);
  ~Bstr() { SysFreeString(value_); }
  Bstr(Bstr&& other) noexcept : value_(other.release()) {}
  Bstr& operator=(Bstr&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  // adopt: takes ownership of `owned` (which may be null).
  static Bstr adopt(BSTR owned) {
    Bstr b;
    b.value_ = owned;
    return b;
  }
  // from_utf8 / from_ansi: a new BSTR from UTF-8 or ANSI (code page 1250) bytes, converted by
  // the text layer.
  static Bstr from_utf8(std::string_view utf8);
  static Bstr from_ansi(std::string_view ansi);

  BSTR get() const { return value_; }
  // release: hands the BSTR to the caller, who then frees it.
  BSTR release() {
    BSTR v = value_;
    value_ = nullptr;
    return v;
  }
  // reset: frees the current value and takes ownership of `owned`.
  void reset(BSTR owned = nullptr) {
    if (owned == value_) return;
    SysFreeString(value_);
    value_ = owned;
  }
  // out: frees the current value and gives the address for an out-parameter to fill.
  BSTR* out() {
    reset();
    return &value_;
  }
  // copy: a new BSTR with the same bytes (null stays null).
  Bstr copy() const;

  bool is_null() const { return value_ == nullptr; }
  UINT length() const { return SysStringLen(value_); }
  std::u16string_view view() const { return {value_ ? value_ : u"", length()}; }
  std::string to_utf8() const;
  // to_ansi: the text in code page 1250; `ok` is false when a character had to be replaced.
  std::string to_ansi(bool* ok = nullptr) const;

 private:
  BSTR value_ = nullptr;
};

}  // namespace platform
