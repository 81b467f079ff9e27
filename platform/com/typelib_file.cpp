// Reads a type-library image from a module's ELF section or from a file of its own.
#include "platform/com/typelib_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "platform/sys/regular_file.h"
#include "platform/sys/unique_fd.h"

namespace platform::com::typelib {
namespace {

// An image larger than this is refused (a library of a few hundred members is some 100 KiB).
constexpr std::uint64_t kMaxImageSize = 16u << 20;

bool ReadAt(int fd, std::uint64_t offset, void* out, std::size_t size, std::uint64_t file_size) {
  if (offset > file_size || size > file_size - offset) return false;
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> ReadRange(int fd, std::uint64_t offset,
                                                   std::uint64_t size, std::uint64_t file_size) {
  if (size > kMaxImageSize) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!ReadAt(fd, offset, bytes.data(), bytes.size(), file_size)) return std::nullopt;
  return bytes;
}

// FromElf: the image section of a 64-bit little-endian ELF file.
std::optional<std::vector<std::uint8_t>> FromElf(int fd, std::uint64_t file_size) {
  Elf64_Ehdr header;
  if (!ReadAt(fd, 0, &header, sizeof(header), file_size)) return std::nullopt;
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum) {
    return std::nullopt;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!ReadAt(fd, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr),
              file_size)) {
    return std::nullopt;
  }
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  auto name_table = ReadRange(fd, names.sh_offset, names.sh_size, file_size);
  if (!name_table) return std::nullopt;
  const std::string_view wanted(kImageSection);
  for (const Elf64_Shdr& s : sections) {
    if (s.sh_type == SHT_NOBITS || s.sh_name >= name_table->size()) continue;
    const char* name = reinterpret_cast<const char*>(name_table->data()) + s.sh_name;
    const std::size_t room = name_table->size() - s.sh_name;
    if (strnlen(name, room) == wanted.size() && wanted == std::string_view(name, wanted.size())) {
      return ReadRange(fd, s.sh_offset, s.sh_size, file_size);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadImage(const std::filesystem::path& file) {
  // A FIFO or device under the name is refused at once, never waited on.
  UniqueFd fd = OpenRegularFile(file);
  if (!fd) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  unsigned char magic[SELFMAG] = {};
  if (ReadAt(fd.get(), 0, magic, SELFMAG, size) && std::memcmp(magic, ELFMAG, SELFMAG) == 0) {
    return FromElf(fd.get(), size);
  }
  return ReadRange(fd.get(), 0, size, size);
}

}  // namespace platform::com::typelib
