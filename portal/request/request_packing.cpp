// Packing the request and forming the post body.
#include "portal/request/request_packing.h"

#include <array>

#include "portal/base/uMyFce.h"
#include "portal/request/request_document.h"
#include "portal/text/Base64.h"

namespace tarvelo {
namespace {

// The bytes the form encoding copies as they are.
constexpr std::array<bool, 256> MakeSafeSet() {
  std::array<bool, 256> safe{};
  for (int c = 'A'; c <= 'Z'; ++c) safe[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) safe[c] = true;
  for (int c = '0'; c <= '9'; ++c) safe[c] = true;
  for (char c : std::string_view("!$'()*-.@_")) safe[static_cast<unsigned char>(c)] = true;
  return safe;
}
constexpr std::array<bool, 256> kSafe = MakeSafeSet();

void SetMarker(std::string& request, std::size_t at, std::string_view marker) {
  if (at != std::string::npos) request.replace(at, marker.size(), marker);
}

// AppendFormEncoded: FormEncode of `bytes` appended to `out`, with room for a short suffix.
void AppendFormEncoded(std::string_view bytes, std::string& out) {
  bytes = bytes.substr(0, bytes.find('\0'));
  std::size_t size = 0;
  for (char c : bytes) size += kSafe[static_cast<unsigned char>(c)] || c == ' ' ? 1 : 3;
  out.reserve(out.size() + size + 32);
  constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (kSafe[b]) {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
}

}  // namespace

PackingResult PackRequest(const TZipMaster& zip, std::string& request) {
  PackingResult result;
  if (!zip.DllLoaded() || request.size() <= kPackingThreshold) return result;
  static_assert(kNotPackedMarker.size() == kPackedMarker.size());
  const std::size_t marker = request.find(kNotPackedMarker);
  SetMarker(request, marker, kPackedMarker);

  // The entry takes the name a temporary file would have; the archive never touches the disk.
  const std::string entry = TempFileBaseName();
  std::string archive;
  if (entry.empty()) {
    result.warning = "error tmp file";
  } else if (zip.AddStreamToMemoryArchive(request, entry, &archive) != 0) {
    result.warning = "error in packing";
  } else if (archive.size() < request.size()) {
    result.packed = true;
    result.plain = std::move(request);
    request = Base64Encode(archive);
    return result;
  }
  SetMarker(request, marker, kNotPackedMarker);
  return result;
}

std::string FormEncode(std::string_view bytes) {
  std::string out;
  AppendFormEncoded(bytes, out);
  return out;
}

std::string PostBody(std::string_view request, bool packed) {
  std::string body = "request=";
  AppendFormEncoded(request, body);
  if (packed) body.append("&request_compression=zip");
  return body;
}

}  // namespace tarvelo
