// MultiByteToWideChar / WideCharToMultiByte with Windows' parameter, flag and last-error rules,
// dispatching to the codecs of the supported code pages.
#include "platform/text/code_page.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/sys/last_error.h"
#include "platform/text/codecs.h"
#include "platform/text/single_byte_tables.h"
#include "platform/win_error.h"

namespace platform::text {

// The three aliases map to the same fixed pages that GetACP and GetOEMCP return. Any other number
// passes through unchanged and is rejected later if no codec handles it.
UINT ResolveCodePage(UINT code_page) {
  switch (code_page) {
    case CP_ACP:
      return 1250;
    case CP_OEMCP:
      return 852;
    case CP_MACCP:
      return 10029;
    default:
      return code_page;
  }
}

}  // namespace platform::text

namespace {

using platform::text::ResolveCodePage;
using platform::text::SingleByteTable;

// Sets the last error and returns 0, the count both conversions use for failure.
int Fail(LONG error) {
  SetLastError(static_cast<DWORD>(error));
  return 0;
}

// True when the byte ranges [a, a + a_size) and [b, b + b_size) share a byte.
bool Overlap(const void* a, size_t a_size, const void* b, size_t b_size) {
  const auto begin_a = reinterpret_cast<std::uintptr_t>(a);
  const auto begin_b = reinterpret_cast<std::uintptr_t>(b);
  // These are half-open ranges. With a at 100 (size 4) and b at 104, the test is 100 < 104 +
  // b_size (true) and 104 < 104 (false), so no overlap.
  return begin_a < begin_b + b_size && begin_b < begin_a + a_size;
}

// Hands `converted` to the caller's buffer: the size needed when `capacity` is 0, the count
// written when it fits, else as much as fits and ERROR_INSUFFICIENT_BUFFER.
// A result without characters (ill-formed UTF-7 alone, combining marks all discarded) cannot be
// told from a failure by the count, so it is one: ERROR_NO_UNICODE_TRANSLATION.
template <typename Char>
int Deliver(const std::basic_string<Char>& converted, Char* out, int capacity) {
  // With a length of -1 the terminator is counted, so even an empty string converts to one
  // character and does not reach this failure.
  if (converted.empty()) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  if (converted.size() > static_cast<size_t>(INT_MAX)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const int size = static_cast<int>(converted.size());
  // Capacity 0 only asks for the size; `out` may be null and is never touched.
  if (capacity == 0) return size;
  if (size > capacity) {
    // The part that fits is copied before failing, so the caller's buffer holds a prefix of the
    // result.
    std::memcpy(out, converted.data(), static_cast<size_t>(capacity) * sizeof(Char));
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(out, converted.data(), static_cast<size_t>(size) * sizeof(Char));
  return size;
}

size_t Utf16Length(const WCHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

UINT GetACP() { return 1250; }

UINT GetOEMCP() { return 852; }

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, const char* lpMultiByteStr, int cbMultiByte,
                        WCHAR* lpWideCharStr, int cchWideChar) {
  // Refused up front: a null input, zero length, a length below -1, a negative capacity, and a
  // null output with a positive capacity.
  if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (lpWideCharStr == nullptr && cchWideChar > 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // With -1 the terminating zero is counted; "ab" gives 3, so the output is terminated too.
  const size_t in_size =
      cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  // Overlap is checked only when there is an output buffer to write.
  if (cchWideChar > 0 && Overlap(lpMultiByteStr, in_size, lpWideCharStr,
                                 static_cast<size_t>(cchWideChar) * sizeof(WCHAR))) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::string_view in(lpMultiByteStr, in_size);
  const UINT code_page = ResolveCodePage(CodePage);
  if (const auto* table = SingleByteTable(code_page)) {
    // Every byte of these pages has a character, so MB_ERR_INVALID_CHARS never fires.
    if ((dwFlags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) != 0) {
      return Fail(ERROR_INVALID_FLAGS);
    }
    // One character per byte: the size is known without decoding, and the characters go
    // straight into the caller's buffer (a long text gets no temporary of twice its size).
    if (in_size > static_cast<size_t>(INT_MAX)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    const int size = static_cast<int>(in_size);
    if (cchWideChar == 0) return size;
    const size_t fits = in_size <= static_cast<size_t>(cchWideChar)
                            ? in_size
                            : static_cast<size_t>(cchWideChar);
    platform::text::DecodeSingleByte(*table, in.substr(0, fits), lpWideCharStr);
    // For example, 10 bytes with a capacity of 4 decodes 4 characters into the buffer and then
    // fails with ERROR_INSUFFICIENT_BUFFER.
    return fits == in_size ? size : Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  try {
    std::u16string out;
    if (code_page == CP_UTF7) {
      // UTF-7 accepts no flags at all.
      if (dwFlags != 0) return Fail(ERROR_INVALID_FLAGS);
      platform::text::DecodeUtf7(in, out);
    } else if (code_page == CP_UTF8) {
      if ((dwFlags & ~MB_ERR_INVALID_CHARS) != 0) return Fail(ERROR_INVALID_FLAGS);
      const size_t replaced = platform::text::DecodeUtf8(in, out);
      // Invalid sequences are replaced by the decoder. The call fails only when the caller asked
      // for MB_ERR_INVALID_CHARS; otherwise the replaced text is returned.
      if (replaced != 0 && (dwFlags & MB_ERR_INVALID_CHARS) != 0) {
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
      }
    } else {
      // An unknown code page is a parameter error, not a flags error.
      return Fail(ERROR_INVALID_PARAMETER);
    }
    return Deliver(out, lpWideCharStr, cchWideChar);
  } catch (const std::bad_alloc&) {
    // Growing the temporary string can throw; that is reported as a failure with
    // ERROR_NOT_ENOUGH_MEMORY.
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, const WCHAR* lpWideCharStr, int cchWideChar,
                        char* lpMultiByteStr, int cbMultiByte, const char* lpDefaultChar,
                        BOOL* lpUsedDefaultChar) {
  if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (lpMultiByteStr == nullptr && cbMultiByte > 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const size_t in_size =
      cchWideChar == -1 ? Utf16Length(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  if (cbMultiByte > 0 && Overlap(lpWideCharStr, in_size * sizeof(WCHAR), lpMultiByteStr,
                                 static_cast<size_t>(cbMultiByte))) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::u16string_view in(lpWideCharStr, in_size);
  const UINT code_page = ResolveCodePage(CodePage);
  try {
    std::string out;
    if (SingleByteTable(code_page) != nullptr) {
      constexpr DWORD kAllowed = WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR |
                                 WC_NO_BEST_FIT_CHARS;
      if ((dwFlags & ~kAllowed) != 0) return Fail(ERROR_INVALID_FLAGS);
      platform::text::SingleByteEncodeOptions options;
      options.composite_check = (dwFlags & WC_COMPOSITECHECK) != 0;
      options.default_for_composite = (dwFlags & WC_DEFAULTCHAR) != 0;
      options.discard_nonspacing = (dwFlags & WC_DISCARDNS) != 0;
      // The default character is only overridden when the caller supplies one; otherwise the
      // encoder's own default stays.
      if (lpDefaultChar != nullptr) options.default_char = *lpDefaultChar;
      const size_t defaults = platform::text::EncodeSingleByte(code_page, in, options, out);
      // Set to TRUE when the encoder used the default for at least one character.
      if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = defaults != 0 ? TRUE : FALSE;
    } else if (code_page == CP_UTF7 || code_page == CP_UTF8) {
      const DWORD allowed = code_page == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0;
      if ((dwFlags & ~allowed) != 0) return Fail(ERROR_INVALID_FLAGS);
      // UTF-7 and UTF-8 take neither default-character argument, even though each page has its own
      // allowed flags.
      if (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
      }
      if (code_page == CP_UTF7) {
        platform::text::EncodeUtf7(in, out);
      } else {
        const size_t replaced = platform::text::EncodeUtf8(in, out);
        // Unpaired surrogates are replaced. The call fails only with WC_ERR_INVALID_CHARS;
        // otherwise the replaced bytes are delivered.
        if (replaced != 0 && (dwFlags & WC_ERR_INVALID_CHARS) != 0) {
          return Fail(ERROR_NO_UNICODE_TRANSLATION);
        }
      }
    } else {
      return Fail(ERROR_INVALID_PARAMETER);
    }
    return Deliver(out, lpMultiByteStr, cbMultiByte);
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}
