// CDataBlob: owning, detaching and filling the byte buffer.
#include "crypto/create_shared/data_blob.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include "crypto/create_shared/base64_codec.h"
#include "crypto/create_shared/file_io.h"
#include "crypto/create_shared/present_pages.h"
#include "crypto/engine/ansi_text.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/text/code_page.h"
#include "platform/text/file_name.h"

CDataBlob::Buffer AllocateBytes(std::size_t size, FillBy fill) {
  // Every caller fills its buffer whole, and a fresh page faulted in by the write that fills
  // it (in user code or inside read()) costs several times what making it present ahead in
  // one call does; on a virtual machine that shadows page tables, far more. From half a huge
  // page the buffer sits on 2 MiB boundaries, marked for huge pages, so a whole 2 MiB costs
  // about one page's work; at most half of its last huge page stays unused. The C run-time
  // serves such sizes with an anonymous mapping of their own, so the bytes stay its to free,
  // as every holder of the last message expects. A buffer filled by reads is made present
  // piece by piece just ahead of the reader instead (see PresentAhead), so that a digest of
  // the first pieces runs while the rest is made present and read.
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const bool now = fill == FillBy::kCode;
  if (size >= kHugePage / 2 && size <= std::numeric_limits<std::size_t>::max() - kHugePage) {
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p != nullptr) {
      platform::AdviseHugePages(p, rounded);
      if (now) vardec::MakePresent(p, rounded);
      return CDataBlob::Buffer(static_cast<BYTE*>(p));
    }
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  // Small buffers come from pages the allocator already holds.
  if (p != nullptr && now && size >= vardec::kMakePresentFrom) vardec::MakePresent(p, size);
  return CDataBlob::Buffer(static_cast<BYTE*>(p));
}

CDataBlob::Buffer CDataBlob::Detach(DWORD* size) {
  *size = size_;
  size_ = 0;
  return std::move(bytes_);
}

void CDataBlob::Attach(Buffer* buffer, DWORD* size) {
  bytes_ = std::move(*buffer);
  size_ = *size;
  *size = 0;
}

LONG CheckedFileSize(int fd, std::uint64_t* size) {
  const std::optional<std::uint64_t> bytes = vardec::FileSize(fd);
  if (!bytes || *bytes > std::numeric_limits<DWORD>::max()) return kMsgFileSizeUnknown;
  if (*bytes == 0) return kMsgEmptyFile;
  *size = *bytes;
  return 0;
}

LONG OpenMessageFile(std::u16string_view path, platform::UniqueFd* fd, std::uint64_t* size) {
  try {
    std::string ansi;
    if (const LONG e = vardec::ToAnsiFileName(path, &ansi)) return e;
    *fd = vardec::OpenForReading(platform::text::FsPathFromAnsi(ansi));
    if (!*fd) return kMsgFileOpenFailed;
    return CheckedFileSize(fd->get(), size);
  } catch (const std::bad_alloc&) {
    return kMsgOutOfMemory;
  }
}

LONG CDataBlob::ReadFile(std::u16string_view path, bool raw) {
  Reset();
  vardec::UniqueFd fd;
  std::uint64_t size = 0;
  if (const LONG n = OpenMessageFile(path, &fd, &size); n != 0) return n;
  return ReadOpenFile(fd.get(), size, raw);
}

LONG CDataBlob::ReadOpenFile(int fd, std::uint64_t size, bool raw) {
  Reset();
  Buffer bytes = AllocateBytes(size, FillBy::kReads);
  if (!bytes) return kMsgOutOfMemory;
  {
    vardec::PresentAhead ahead(bytes.get(), size);
    if (!vardec::ReadExactly(fd, bytes.get(), size, &ahead)) return kMsgFileOpenFailed;
  }
  if (raw) {
    bytes_ = std::move(bytes);
    size_ = static_cast<DWORD>(size);
    return 0;
  }
  return DecodeBase64(reinterpret_cast<const char*>(bytes.get()), size);
}

LONG CDataBlob::DecodeBase64(const char* text, std::uint64_t length) {
  Reset();
  // A text length beyond the signed range cannot be a file the format holds.
  if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return kMsgBase64DecodeError;
  const auto signed_length = static_cast<std::int64_t>(length);
  DWORD needed = 0;
  Base64Decode(text, signed_length, nullptr, &needed);
  if (needed == 0) return kMsgPemFormatError;
  Buffer bytes = AllocateBytes(needed);
  if (!bytes) return kMsgOutOfMemory;
  DWORD got = needed;
  if (Base64Decode(text, signed_length, bytes.get(), &got) == nullptr || got != needed)
    return kMsgBase64DecodeError;
  bytes_ = std::move(bytes);
  size_ = got;
  return 0;
}

LONG CDataBlob::FromBase64Bstr(BSTR text) {
  Reset();
  const UINT length = SysStringLen(text);
  if (length == 0) return kMsgEmptyString;
  try {
    bool ok = true;
    const std::string ansi =
        platform::text::FromUtf16(std::u16string_view(text, length), CP_ACP, &ok);
    if (!ok) return kMsgStringConversionError;
    return DecodeBase64(ansi.data(), ansi.size());
  } catch (const std::bad_alloc&) {
    return kMsgOutOfMemory;
  }
}
