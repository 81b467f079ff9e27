// The version information of a program or library file, as the platform's file version
// resource gives it: four 16-bit numbers in two 32-bit halves. Here a file carries it as an ELF
// note (owner "Nodrim", type 1, the two halves as its descriptor), which a program puts in with
// NODRIM_FILE_VERSION (platform/sys/file_version_note.h); the texts of the version information
// are notes of type 2 beside it (NODRIM_FILE_VERSION_TEXT), for the tools that show them.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/win_types.h"

namespace platform {

struct FileVersion {
  DWORD fileVersionMS = 0;  // major << 16 | minor
  DWORD fileVersionLS = 0;  // build << 16 | revision
};

// ReadFileVersion: the version note of the ELF file at `file` (of this process's class);
// nullopt when the file cannot be read, is not such an ELF file, or carries no version note.
std::optional<FileVersion> ReadFileVersion(const std::filesystem::path& file);

// HostProgramPath: the file of the program this process runs.
inline std::filesystem::path HostProgramPath() { return "/proc/self/exe"; }

}  // namespace platform
