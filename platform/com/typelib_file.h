// Where a type library lives in a file: a module carries its library image in the ELF section
// ".typelib" (as a Windows module carries its type-library resource), and a file that is not
// an ELF object is taken to be an image of its own. The bytes are read, never run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform::com::typelib {

// The section name a module puts its image under (the source typelib_image.py writes for it).
inline constexpr char kImageSection[] = ".typelib";

// ReadImage: the library image in `file`; nullopt when the file cannot be read, is an ELF
// object without that section, or the section's extent lies outside the file.
std::optional<std::vector<std::uint8_t>> ReadImage(const std::filesystem::path& file);

}  // namespace platform::com::typelib
