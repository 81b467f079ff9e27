// VARIANT lifetime (init, clear, deep copy) and the conversions a late-bound call needs.
#include "platform/com/variant.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "platform/com/dispatch.h"

namespace {

// The only array type accepted anywhere in this layer: a one-dimensional SAFEARRAY of bytes,
// formed from the array flag combined with VT_UI1.
constexpr VARTYPE kByteArray = VT_ARRAY | VT_UI1;

// These are the plain (non-reference) types that clear, copy and change-type accept. VT_VARIANT by
// value and the types used only by type descriptions fall to the default case, so callers answer
// them with DISP_E_BADVARTYPE.
bool IsValueType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_UI1:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case kByteArray:
      return true;
    default:
      return false;
  }
}

// The types a variant may hold: a value type, or a reference to a value (other than
// VT_EMPTY / VT_NULL) or to a VARIANT.
bool IsKnownType(VARTYPE vt) {
  if ((vt & VT_BYREF) == 0) return IsValueType(vt);
  VARTYPE base = vt & ~VT_BYREF;
  // VT_BYREF | VT_VARIANT is accepted here; whether the pointed-to VARIANT holds a value type is
  // checked only when Dereference follows it.
  if (base == VT_VARIANT) return true;
  return base != VT_EMPTY && base != VT_NULL && IsValueType(base);
}

// A shallow value view of *src: references are followed (one level), nothing is owned.
HRESULT Dereference(const VARIANT& src, VARIANT* out) {
  // Rejecting unknown types first also rejects references to VT_EMPTY and VT_NULL, so the switch
  // below never sees them.
  if (!IsKnownType(src.vt)) return DISP_E_BADVARTYPE;
  if ((src.vt & VT_BYREF) == 0) {
    *out = src;
    return S_OK;
  }
  // Every by-reference union member shares storage with byref, so this one null test covers all
  // the pointer reads below.
  if (src.byref == nullptr) return E_INVALIDARG;
  VARTYPE base = src.vt & ~VT_BYREF;
  VARIANT v;
  VariantInit(&v);
  v.vt = base;
  switch (base) {
    case VT_VARIANT:
      // Only one level is followed: an inner VARIANT that itself holds a reference, or an unknown
      // type, is refused rather than chased further.
      if ((src.pvarVal->vt & VT_BYREF) != 0 || !IsValueType(src.pvarVal->vt)) {
        return DISP_E_BADVARTYPE;
      }
      *out = *src.pvarVal;
      return S_OK;
    case VT_I2:
      v.iVal = *src.piVal;
      break;
    case VT_I4:
      v.lVal = *src.plVal;
      break;
    case VT_BSTR:
      // Only the BSTR pointer is taken; the string stays owned by whoever owns *pbstrVal, which is
      // why Convert deep-copies before returning a same-type value.
      v.bstrVal = *src.pbstrVal;
      break;
    case VT_DISPATCH:
      v.pdispVal = *src.ppdispVal;
      break;
    case VT_ERROR:
      // The union has no SCODE pointer member, so the raw byref pointer is read as one.
      v.scode = *reinterpret_cast<SCODE*>(src.byref);
      break;
    case VT_BOOL:
      v.boolVal = *src.pboolVal;
      break;
    case VT_UNKNOWN:
      v.punkVal = *src.ppunkVal;
      break;
    case VT_UI1:
      v.bVal = *src.pbVal;
      break;
    case VT_UI8:
      v.ullVal = *src.pullVal;
      break;
    case VT_INT:
      v.intVal = *src.pintVal;
      break;
    case VT_UINT:
      v.uintVal = *src.puintVal;
      break;
    case kByteArray:
      v.parray = *src.pparray;
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  *out = v;
  return S_OK;
}

// A deep copy of the value type `src` into the uninitialised *out.
HRESULT CopyValue(const VARIANT& src, VARIANT* out) {
  *out = src;
  // The struct copy above already carries numbers and booleans; only the owning types need a fresh
  // resource, so the default case is done.
  switch (src.vt) {
    case VT_BSTR:
      if (src.bstrVal != nullptr) {
        // The byte length is carried over, so the copy has exactly the source's length, embedded
        // NULs included; a null BSTR stays null.
        out->bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src.bstrVal),
                                             SysStringByteLen(src.bstrVal));
        if (out->bstrVal == nullptr) {
          // Resetting to VT_EMPTY keeps the caller from ever freeing the source's string through
          // *out.
          VariantInit(out);
          return E_OUTOFMEMORY;
        }
      }
      return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      // VT_DISPATCH is read through punkVal because both share the union slot; the new holder owns
      // the added reference.
      if (src.punkVal != nullptr) src.punkVal->AddRef();
      return S_OK;
    case kByteArray: {
      HRESULT hr = SafeArrayCopy(src.parray, &out->parray);
      // On failure the half-filled array pointer is dropped, so *out holds nothing to free.
      if (FAILED(hr)) VariantInit(out);
      return hr;
    }
    default:
      return S_OK;
  }
}

// Integers of every width meet as sign and magnitude.
struct IntValue {
  // True only below zero; FromSigned and ParseInt never produce a negative zero.
  bool negative;
  std::uint64_t magnitude;
};

bool IsIntegerType(VARTYPE vt) {
  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UINT:
    case VT_UI1:
    case VT_UI8:
    case VT_BOOL:
      return true;
    default:
      return false;
  }
}

IntValue FromSigned(std::int64_t v) {
  if (v >= 0) return {false, static_cast<std::uint64_t>(v)};
  // Negating v + 1 first keeps the arithmetic in range even for INT64_MIN; for v = -32768:
  // -(-32767) = 32767, plus one gives 32768.
  return {true, static_cast<std::uint64_t>(-(v + 1)) + 1};
}

IntValue ReadInt(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2:
      return FromSigned(v.iVal);
    case VT_I4:
      return FromSigned(v.lVal);
    case VT_INT:
      return FromSigned(v.intVal);
    case VT_BOOL:
      // VARIANT_TRUE reads as -1, so a true boolean formats as "-1" and overflows every unsigned
      // target.
      return FromSigned(v.boolVal);
    case VT_UINT:
      return {false, v.uintVal};
    case VT_UI1:
      return {false, v.bVal};
    case VT_UI8:
      return {false, v.ullVal};
    // Non-integer types read as zero; Convert calls this only for integer types.
    default:
      return {false, 0};
  }
}

// Stores `value` as `vt`; DISP_E_OVERFLOW when it does not fit (VT_BOOL takes any value).
HRESULT WriteInt(IntValue value, VARTYPE vt, VARIANT* out) {
  auto fits_signed = [&](std::int64_t min, std::int64_t max) {
    // The largest allowed negative magnitude is |min|, computed without overflow: for INT16_MIN it
    // is 32767 + 1 = 32768, so -32768 fits and -32769 does not.
    if (value.negative) return value.magnitude <= static_cast<std::uint64_t>(-(min + 1)) + 1;
    return value.magnitude <= static_cast<std::uint64_t>(max);
  };
  auto fits_unsigned = [&](std::uint64_t max) {
    return (!value.negative || value.magnitude == 0) && value.magnitude <= max;
  };
  auto as_signed = [&]() -> std::int64_t {
    if (!value.negative) return static_cast<std::int64_t>(value.magnitude);
    // Rebuilding from magnitude - 1 avoids negating 2^63; magnitude 32768 gives -32767 - 1 =
    // -32768.
    return -static_cast<std::int64_t>(value.magnitude - 1) - 1;
  };
  // out is emptied first, so an overflow or an unsupported target leaves a valid VT_EMPTY variant.
  VariantInit(out);
  switch (vt) {
    case VT_I2:
      if (!fits_signed(INT16_MIN, INT16_MAX)) return DISP_E_OVERFLOW;
      out->iVal = static_cast<SHORT>(as_signed());
      break;
    case VT_I4:
    // VT_INT is stored through lVal with the same 32-bit range check as VT_I4.
    case VT_INT:
      if (!fits_signed(INT32_MIN, INT32_MAX)) return DISP_E_OVERFLOW;
      out->lVal = static_cast<LONG>(as_signed());
      break;
    case VT_UINT:
      if (!fits_unsigned(UINT32_MAX)) return DISP_E_OVERFLOW;
      out->uintVal = static_cast<UINT>(value.magnitude);
      break;
    case VT_UI1:
      if (!fits_unsigned(UINT8_MAX)) return DISP_E_OVERFLOW;
      out->bVal = static_cast<BYTE>(value.magnitude);
      break;
    case VT_UI8:
      if (!fits_unsigned(UINT64_MAX)) return DISP_E_OVERFLOW;
      out->ullVal = value.magnitude;
      break;
    case VT_BOOL:
      // Any nonzero value of either sign becomes VARIANT_TRUE, so this case cannot overflow.
      out->boolVal = value.magnitude != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  // vt is set only after the value is stored, so every failure path returns with VT_EMPTY.
  out->vt = vt;
  return S_OK;
}

// Only space and tab count as blanks; a newline or other whitespace makes the text fail to parse.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Case folding covers only ASCII A–Z on both sides, and lengths must match exactly, so " TRUE" has
// to be trimmed first.
bool EqualsAsciiNoCase(std::u16string_view s, std::string_view ascii) {
  if (s.size() != ascii.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t a = s[i];
    char b = ascii[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != static_cast<char16_t>(b)) return false;
  }
  return true;
}

// Decimal text: blanks around, an optional sign, digits. DISP_E_TYPEMISMATCH for anything
// else, DISP_E_OVERFLOW beyond 64 bits.
HRESULT ParseInt(std::u16string_view text, IntValue* out) {
  text = Trim(text);
  bool negative = false;
  // A single leading sign is taken; "+-1" then fails on the second sign as a non-digit.
  if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  // Catches both empty text and a sign with no digits after it.
  if (text.empty()) return DISP_E_TYPEMISMATCH;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (char16_t c : text) {
    // Digits are still validated after an overflow, so "99999999999999999999x" gives
    // DISP_E_TYPEMISMATCH rather than DISP_E_OVERFLOW.
    if (c < u'0' || c > u'9') return DISP_E_TYPEMISMATCH;
    std::uint64_t digit = static_cast<std::uint64_t>(c - u'0');
    // The test comes before the multiply: magnitude * 10 + digit fits only if magnitude <=
    // (UINT64_MAX - digit) / 10.
    if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
    magnitude = magnitude * 10 + digit;
  }
  // A parsed "-0" is stored as non-negative, keeping zero unsigned.
  if (overflow) return DISP_E_OVERFLOW;
  *out = {negative && magnitude != 0, magnitude};
  return S_OK;
}

std::u16string FormatInt(IntValue value) {
  std::u16string digits;
  std::uint64_t m = value.magnitude;
  // The do/while yields "0" for zero; digits come least significant first and are inserted at the
  // front.
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + m % 10));
    m /= 10;
  } while (m != 0);
  if (value.negative) digits.insert(digits.begin(), u'-');
  return digits;
}

HRESULT MakeBstr(std::u16string_view text, VARIANT* out) {
  VariantInit(out);
  // The length is passed explicitly, so the string keeps the view's exact length, embedded NULs
  // included.
  BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (b == nullptr) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = b;
  return S_OK;
}

// Converts the value `src` (not a reference) to `vt` into the uninitialised *out.
HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out) {
  VariantInit(out);
  // VT_EMPTY as the target always succeeds with an empty variant, whatever the source.
  if (vt == VT_EMPTY) return S_OK;
  // A same-type conversion is a deep copy, which matters because src is a non-owning view from
  // Dereference.
  if (src.vt == vt) return CopyValue(src, out);
  // VT_NULL converts only to itself, handled by the line above, or to VT_EMPTY.
  if (src.vt == VT_NULL || vt == VT_NULL) return DISP_E_TYPEMISMATCH;

  if (src.vt == VT_EMPTY) {
    if (vt == VT_BSTR) return MakeBstr(u"", out);
    if (IsIntegerType(vt)) return WriteInt({false, 0}, vt, out);
    return DISP_E_TYPEMISMATCH;
  }
  if (IsIntegerType(src.vt) && IsIntegerType(vt)) return WriteInt(ReadInt(src), vt, out);
  if (IsIntegerType(src.vt) && vt == VT_BSTR) {
    // Either flag selects the words True/False; without a flag the value formats as the number
    // "-1" or "0".
    if (src.vt == VT_BOOL && (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) != 0) {
      return MakeBstr(src.boolVal != VARIANT_FALSE ? u"True" : u"False", out);
    }
    return MakeBstr(FormatInt(ReadInt(src)), out);
  }
  if (src.vt == VT_BSTR && IsIntegerType(vt)) {
    std::u16string_view text(src.bstrVal ? src.bstrVal : u"", SysStringLen(src.bstrVal));
    if (vt == VT_BOOL) {
      std::u16string_view word = Trim(text);
      // The words are tried on trimmed text first, and anything else falls through to number
      // parsing. So "2" gives VARIANT_TRUE and "yes" fails as a type mismatch.
      if (EqualsAsciiNoCase(word, "true")) return WriteInt({false, 1}, vt, out);
      if (EqualsAsciiNoCase(word, "false")) return WriteInt({false, 0}, vt, out);
    }
    IntValue value{};
    HRESULT hr = ParseInt(text, &value);
    if (FAILED(hr)) return hr;
    return WriteInt(value, vt, out);
  }
  // Interface conversions go through QueryInterface, which hands back a new reference that out
  // then owns. A null source becomes a null pointer of the target type.
  if ((src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH) && (vt == VT_UNKNOWN || vt == VT_DISPATCH)) {
    void* target = nullptr;
    if (src.punkVal != nullptr) {
      HRESULT hr =
          src.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &target);
      // On failure out is still VT_EMPTY from the VariantInit at the top.
      if (FAILED(hr)) return hr;
    }
    out->vt = vt;
    if (vt == VT_DISPATCH) {
      out->pdispVal = static_cast<IDispatch*>(target);
    } else {
      out->punkVal = static_cast<IUnknown*>(target);
    }
    return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

}  // namespace

void VariantInit(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return;
  // Zeroing the whole union means every pointer member reads as null afterwards.
  std::memset(static_cast<void*>(pvarg), 0, sizeof(VARIANT));
  pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  // Unknown types are refused before anything is freed, leaving the variant exactly as it was.
  if (!IsKnownType(pvarg->vt)) return DISP_E_BADVARTYPE;
  // By-reference types fall to the default case, since what they point at belongs to someone else.
  switch (pvarg->vt) {
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
      break;
    case kByteArray: {
      HRESULT hr = SafeArrayDestroy(pvarg->parray);
      // A locked array is not destroyed, and the early return skips VariantInit, so the variant
      // still holds it.
      if (FAILED(hr)) return hr;
      break;
    }
    default:
      break;
  }
  VariantInit(pvarg);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  // Copying a variant onto itself returns at once and leaves it untouched.
  if (pvargDest == pvargSrc) return S_OK;
  if (!IsKnownType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy;
  HRESULT hr = S_OK;
  // A reference is copied as the same pointer; nothing behind it is duplicated.
  if ((pvargSrc->vt & VT_BYREF) != 0) {
    copy = *pvargSrc;
  } else {
    // The copy is made before the destination is cleared, so a failed copy leaves *pvargDest as it
    // was.
    hr = CopyValue(*pvargSrc, &copy);
    if (FAILED(hr)) return hr;
  }
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    // If the old destination cannot be cleared, the fresh copy is released and the destination
    // keeps its old value.
    VariantClear(&copy);
    return hr;
  }
  *pvargDest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt) {
  if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  // Only value types are valid targets, so references, VT_VARIANT and the type-description types
  // give DISP_E_BADVARTYPE before the source is read.
  if (!IsValueType(vt)) return DISP_E_BADVARTYPE;
  VARIANT value;
  HRESULT hr = Dereference(*pvarSrc, &value);
  if (FAILED(hr)) return hr;
  VARIANT result;
  // value only borrows from the source; the result owns its own BSTR, array or interface
  // reference.
  hr = Convert(value, wFlags, vt, &result);
  if (FAILED(hr)) return hr;
  // The source is read completely before the destination (possibly the same variant) is freed.
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *pvargDest = result;
  return S_OK;
}
