// Reading the version note out of an ELF file's note segments.
#include "platform/sys/file_version.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/sys/regular_file.h"
#include "platform/sys/unique_fd.h"

namespace platform {
namespace {

// The owner is compared with its NUL, so its 7 bytes match a note whose n_namesz counts the
// terminating NUL, as NODRIM_FILE_VERSION writes it.
constexpr std::string_view kOwner{"Nodrim\0", 7};
constexpr ElfW(Word) kTypeFileVersion = 1;
// A note segment larger than this is skipped rather than read whole into memory.
constexpr ElfW(Xword) kLargestNoteSegment = 64 * 1024;
#if __SIZEOF_POINTER__ == 8
// Only files of this build's ELF class are read, since the ElfW types have this build's layout.
constexpr unsigned char kOwnClass = ELFCLASS64;
#else
constexpr unsigned char kOwnClass = ELFCLASS32;
#endif

// ReadAt: reads exactly `size` bytes at offset `at`, looping over short preads; false on an error
// or on end of file (pread returning 0) before all bytes arrive.
bool ReadAt(int fd, void* out, std::size_t size, off_t at) {
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t n = pread(fd, p, size, at);
    if (n <= 0) return false;
    p += n;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// FindVersion: the version note among the notes of one segment (`align` 4 or 8).
std::optional<FileVersion> FindVersion(const std::vector<char>& notes, std::size_t align) {
  // Rounds a size up to the alignment: with align 4, an owner size of 7 takes 8 bytes and a
  // descriptor of 8 stays 8.
  auto padded = [align](std::size_t n) { return (n + align - 1) / align * align; };
  std::size_t at = 0;
  // The loop ends when less than a note header remains; `at` cannot pass the end because both
  // padded parts are bounds-checked before it advances.
  while (notes.size() - at >= sizeof(ElfW(Nhdr))) {
    ElfW(Nhdr) header;
    std::memcpy(&header, notes.data() + at, sizeof header);
    at += sizeof header;
    const std::size_t name_room = padded(header.n_namesz);
    const std::size_t desc_room = padded(header.n_descsz);
    // The second bound subtracts name_room only after the first check has shown it fits, so
    // neither subtraction wraps; a note running past the segment ends the search.
    if (name_room > notes.size() - at || desc_room > notes.size() - at - name_room) break;
    const std::string_view owner(notes.data() + at, header.n_namesz);
    const char* desc = notes.data() + at + name_room;
    // Only type 1 with exactly an 8-byte descriptor is a version; the two halves are copied as
    // stored, MS first.
    if (owner == kOwner && header.n_type == kTypeFileVersion && header.n_descsz == 8) {
      FileVersion v;
      std::memcpy(&v.fileVersionMS, desc, 4);
      std::memcpy(&v.fileVersionLS, desc + 4, 4);
      return v;
    }
    at += name_room + desc_room;
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileVersion> ReadFileVersion(const std::filesystem::path& file) {
  // A FIFO or device under the name is refused at once, never waited on.
  const UniqueFd fd = OpenRegularFile(file);
  if (!fd) return std::nullopt;
  ElfW(Ehdr) elf;
  if (!ReadAt(fd.get(), &elf, sizeof elf, 0) || std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 ||
      elf.e_ident[EI_CLASS] != kOwnClass || elf.e_phentsize != sizeof(ElfW(Phdr))) {
    return std::nullopt;
  }
  for (ElfW(Half) i = 0; i < elf.e_phnum; ++i) {
    ElfW(Phdr) segment;
    if (!ReadAt(fd.get(), &segment, sizeof segment,
                static_cast<off_t>(elf.e_phoff + i * sizeof segment))) {
      return std::nullopt;
    }
    // Non-note and oversized segments are skipped; an unreadable note segment is skipped too,
    // while an unreadable program header ends the search.
    if (segment.p_type != PT_NOTE || segment.p_filesz > kLargestNoteSegment) continue;
    std::vector<char> notes(segment.p_filesz);
    if (!ReadAt(fd.get(), notes.data(), notes.size(), static_cast<off_t>(segment.p_offset)))
      continue;
    // Alignment 8 pads notes to 8 bytes; any other p_align is treated as 4.
    if (auto v = FindVersion(notes, segment.p_align == 8 ? 8 : 4)) return v;
  }
  return std::nullopt;
}

}  // namespace platform
