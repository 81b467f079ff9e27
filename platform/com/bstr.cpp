// BSTR allocation: [4-byte byte length][characters][NUL bytes up to the next whole NUL character].
#include "platform/com/bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPrefix = sizeof(std::uint32_t);
// Byte lengths above this are refused, so the prefix and terminator can never overflow.
constexpr std::uint64_t kMaxBytes = 0x7FFFFFF0u;

// The terminator fills from the last data byte to the end of the next whole char16_t, so the
// string ends in at least two NUL bytes and in a NUL character.
size_t AllocationSize(std::uint64_t bytes) {
  return kPrefix + ((bytes + 1) & ~std::uint64_t{1}) + 2;
}

std::uint32_t* Header(BSTR b) {
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(b) - kPrefix);
}

// A new BSTR of `bytes` bytes, copied from `data` when not null, terminated. Null on failure.
BSTR Allocate(const void* data, std::uint64_t bytes) {
  if (bytes > kMaxBytes) return nullptr;
  size_t total = AllocationSize(bytes);
  char* block = static_cast<char*>(std::malloc(total));
  if (block == nullptr) return nullptr;
  std::uint32_t length = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &length, kPrefix);
  char* text = block + kPrefix;
  if (data != nullptr && bytes != 0) std::memcpy(text, data, bytes);
  std::memset(text + bytes, 0, total - kPrefix - bytes);
  return reinterpret_cast<BSTR>(text);
}

size_t WideLength(const WCHAR* psz) {
  size_t n = 0;
  while (psz[n] != u'\0') ++n;
  return n;
}

}  // namespace

BSTR SysAllocString(const WCHAR* psz) {
  if (psz == nullptr) return nullptr;
  return Allocate(psz, std::uint64_t{WideLength(psz)} * 2);
}

BSTR SysAllocStringLen(const WCHAR* strIn, UINT ui) {
  return Allocate(strIn, std::uint64_t{ui} * 2);
}

BSTR SysAllocStringByteLen(const char* psz, UINT len) { return Allocate(psz, len); }

INT SysReAllocString(BSTR* pbstr, const WCHAR* psz) {
  if (pbstr == nullptr) return FALSE;
  size_t n = psz == nullptr ? 0 : WideLength(psz);
  if (n > kMaxBytes / 2) return FALSE;
  return SysReAllocStringLen(pbstr, psz == nullptr ? u"" : psz, static_cast<UINT>(n));
}

INT SysReAllocStringLen(BSTR* pbstr, const WCHAR* psz, UINT len) {
  if (pbstr == nullptr) return FALSE;
  // The new string is built before the old one goes, so `psz` may point into it.
  BSTR fresh = Allocate(psz, std::uint64_t{len} * 2);
  if (fresh == nullptr) return FALSE;
  if (psz == nullptr && *pbstr != nullptr) {
    std::uint64_t keep = SysStringByteLen(*pbstr);
    if (keep > std::uint64_t{len} * 2) keep = std::uint64_t{len} * 2;
    std::memcpy(fresh, *pbstr, keep);
  }
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

void SysFreeString(BSTR bstrString) {
  if (bstrString == nullptr) return;
  std::free(Header(bstrString));
}

UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / 2; }

UINT SysStringByteLen(BSTR bstr) {
  if (bstr == nullptr) return 0;
  std::uint32_t length = 0;
  std::memcpy(&length, Header(bstr), kPrefix);
  return length;
}

namespace platform {

Bstr::Bstr(std::u16string_view text)
    : value_(text.size() > kMaxBytes / 2
                 ? nullptr
                 : SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}

Bstr Bstr::copy() const {
  if (value_ == nullptr) return Bstr();
  return adopt(
      SysAllocStringByteLen(reinterpret_cast<const char*>(value_), SysStringByteLen(value_)));
}

}  // namespace platform
