// File times and attributes in Windows' terms: creation, last-access and last-write times as
// UTC FILETIMEs, and the attribute bits the system records and shows for a file.
#pragma once

#include <filesystem>

#include "platform/win_types.h"

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

namespace platform {

// GetFileTimes: the times of `path` (links followed); any out-pointer may be null. Creation is
// the birth time where the file system keeps one, else the last status change. Returns FALSE
// and sets the last error (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED ...)
// when the file cannot be examined or a time lies before 1601.
BOOL GetFileTimes(const std::filesystem::path& path, FILETIME* creation, FILETIME* access,
                  FILETIME* write);

// SetFileTimes: sets the last-access and last-write times of `path` (links followed); a null
// pointer leaves that time as it is. Linux cannot set a creation time, so there is none to give.
// Returns FALSE and sets the last error on failure (including a time the file system refuses).
BOOL SetFileTimes(const std::filesystem::path& path, const FILETIME* access,
                  const FILETIME* write);

// GetFileAttributes: FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_ARCHIVE for anything
// else, plus FILE_ATTRIBUTE_READONLY when the calling user may not write it. Returns
// INVALID_FILE_ATTRIBUTES and sets the last error when the path cannot be examined.
DWORD GetFileAttributes(const std::filesystem::path& path);

}  // namespace platform
