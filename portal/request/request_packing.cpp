// Packing the request and forming the post body.
#include "portal/request/request_packing.h"

#include <array>

#include "platform/sys/present_pages.h"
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

// FormEncodedSize: the size of `bytes` once form-encoded.
std::size_t FormEncodedSize(std::string_view bytes) {
  std::size_t size = 0;
  for (char c : bytes) size += kSafe[static_cast<unsigned char>(c)] || c == ' ' ? 1 : 3;
  return size;
}

// EncodeForm: the form encoding of `bytes`, FormEncodedSize(bytes) characters, written to `out`.
void EncodeForm(std::string_view bytes, char* out) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (kSafe[b]) {
      *out++ = c;
    } else if (c == ' ') {
      *out++ = '+';
    } else {
      *out++ = '%';
      *out++ = kHex[b >> 4];
      *out++ = kHex[b & 15];
    }
  }
}

// AppendFormEncoded: FormEncode of `bytes` appended to `out`, with room for a short suffix.
void AppendFormEncoded(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + FormEncodedSize(bytes) + 32);
  platform::AdviseHugePages(out.data() + out.size(), out.capacity() - out.size());
  // In pieces of 1 MiB, each measured while it is in the cache and its pages made present
  // just before it is written, so that a long body is not faulted in page by page.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::string_view piece = bytes.substr(at, kPiece);
    const std::size_t from = out.size();
    const std::size_t size = FormEncodedSize(piece);
    platform::MakePresent(out.data() + from, size);
    out.resize(from + size);
    EncodeForm(piece, out.data() + from);
  }
}

// Base64Text: Base64Encode of `bytes`, in pieces of 1 MiB of text whose fresh pages are made
// present just before each is written.
std::string Base64Text(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  platform::AdviseHugePages(text.data(), text.capacity());
  constexpr std::size_t kPieceBytes = std::size_t{3} << 18;  // whole groups
  for (std::size_t at = 0; at < bytes.size(); at += kPieceBytes) {
    const std::string_view piece = bytes.substr(at, kPieceBytes);
    platform::MakePresent(text.data() + text.size(), (piece.size() + 2) / 3 * 4);
    Base64EncodeAppend(piece, text);
  }
  return text;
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
    request = Base64Text(archive);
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
