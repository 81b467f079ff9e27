// Files that decide what the system trusts or loads (registry hives, certificate stores, token
// modules, the machine's anchors): used only when nobody but their owner may have put their
// content there, as ssh treats its keys and configuration.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace platform {

// Whom such a file may belong to: the user's own files are the user's; the machine's files
// (the machine hive, token modules, the anchor bundle) may also be root's.
enum class TrustedOwner { kUser, kUserOrRoot };

// UntrustedReason: why the file or folder with status `st` may not decide trust ("owned by user
// 1000", "writable by others (mode 0666)"), or empty when it may: its owner is the effective user
// (or root, for kUserOrRoot) and neither its group nor others may write it.
std::string UntrustedReason(const struct stat& st, TrustedOwner owner);

// CheckTrustedFile: whether the open file `fd`, found at `path`, and the folder holding it may
// decide trust (the folder by the same rule). When not, one line on the process's error output
// names the file and the reason (once per file and reason), and false is returned; the caller
// ignores the file with its own error.
bool CheckTrustedFile(const std::filesystem::path& path, int fd, TrustedOwner owner);

// CheckTrustedFileIn: CheckTrustedFile for a file opened in the folder open as `folder_fd`,
// which is judged through that descriptor instead of its path; the same results and lines.
bool CheckTrustedFileIn(const std::filesystem::path& path, int fd, int folder_fd,
                        TrustedOwner owner);

// CheckTrustedFolder: the same for the folder `folder` itself; a missing folder is no refusal
// (true).
bool CheckTrustedFolder(const std::filesystem::path& folder, TrustedOwner owner);

// ReportUntrustedFile: the error-output line for a file refused for `reason`, once per file and
// reason in the process.
void ReportUntrustedFile(const std::filesystem::path& path, const std::string& reason);

}  // namespace platform
