// CDataBlob: a byte buffer with its size, filled from a file, from Base64 or PEM text, or from
// a BSTR holding such text.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/engine/crypto_context.h"
#include "platform/com/bstr.h"
#include "platform/sys/unique_fd.h"
#include "platform/win_types.h"

class CDataBlob {
 public:
  // Bytes allocated with the C run-time allocator, as the engine keeps its last message.
  using Buffer = std::unique_ptr<BYTE, CCryptoContext::FreeBytes>;

  CDataBlob() = default;
  CDataBlob(CDataBlob&&) noexcept = default;
  CDataBlob& operator=(CDataBlob&&) noexcept = default;
  CDataBlob(const CDataBlob&) = delete;
  CDataBlob& operator=(const CDataBlob&) = delete;
  ~CDataBlob() = default;

  const BYTE* data() const { return bytes_.get(); }
  DWORD size() const { return size_; }

  // Detach: hands the bytes and their count (*size) to the caller; the blob is left empty.
  Buffer Detach(DWORD* size);
  // Attach: takes over *buffer and *size (freeing what the blob held) and leaves the caller's
  // buffer empty and size 0.
  void Attach(Buffer* buffer, DWORD* size);

  // ReadFile: fills the blob with the bytes of the file `path` (raw) or with the bytes decoded
  // from the Base64 or PEM text it holds. 0; 1 or 2 when the path cannot be converted; 14 when
  // the file cannot be opened or read; 15 when its size cannot be read or exceeds 32 bits; 29
  // for an empty file; 2 for memory; DecodeBase64's numbers. The blob is empty on failure.
  LONG ReadFile(std::u16string_view path, bool raw);
  // ReadOpenFile: fills the blob with the `size` bytes of the open file `fd` (raw) or with the
  // bytes decoded from the Base64 or PEM text they hold; `size` as CheckedFileSize gave it.
  // 0; 14 when the file cannot be read; 2 for memory; DecodeBase64's numbers. The blob is
  // empty on failure; the caller keeps the file.
  LONG ReadOpenFile(int fd, std::uint64_t size, bool raw);
  // DecodeBase64: fills the blob with the bytes decoded from `length` characters of `text`.
  // 0; 3 when there is nothing to decode (no Base64, or a malformed armour line); 2 for memory;
  // 5 when decoding fails. The blob is empty on failure.
  LONG DecodeBase64(const char* text, std::uint64_t length);
  // FromBase64Bstr: DecodeBase64 of `text` converted to the ANSI code page. 30 for a null or
  // empty text, 1 when it holds a character the code page lacks, 2 for memory, or
  // DecodeBase64's numbers.
  LONG FromBase64Bstr(BSTR text);

 private:
  void Reset() {
    bytes_.reset();
    size_ = 0;
  }

  Buffer bytes_;
  DWORD size_ = 0;
};

// CheckedFileSize: the size of the open file `fd` in *size, checked as every message file is
// checked before it is read. 0; 15 when it cannot be read or exceeds 32 bits; 29 for an empty
// file.
LONG CheckedFileSize(int fd, std::uint64_t* size);

// OpenMessageFile: the file at `path` (a BSTR's text in the ANSI code page) opened for reading,
// with its size, checked as CDataBlob::ReadFile checks it before it reads. 0; 1 or 2 when the
// path cannot be converted; 14 when the file cannot be opened; 15 when its size cannot be read
// or exceeds 32 bits; 29 for an empty file. *fd owns the file on success.
LONG OpenMessageFile(std::u16string_view path, platform::UniqueFd* fd, std::uint64_t* size);

// FillBy: how the caller of AllocateBytes fills the buffer: by its own code (kCode), or by
// reading a file into it through vardec::ReadExactly (kReads), which makes the pages of each
// piece present just before it reads into it, helped by a vardec::PresentAhead.
enum class FillBy { kCode, kReads };

// AllocateBytes: `size` bytes from the C run-time allocator (at least one; released with free),
// or null, for a caller that fills them whole. From 1 MiB they sit on huge pages. Filled by
// code, buffers from 64 KiB have all their pages made present at once; filled by reads, they
// are made present piece by piece as they are read.
CDataBlob::Buffer AllocateBytes(std::size_t size, FillBy fill = FillBy::kCode);
