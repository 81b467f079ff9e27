// The running system's version for the log header. This port runs on Linux, so the checks and
// the name describe the Linux kernel (its release "major.minor.patch...") and the distribution
// named by os-release.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace tarvelo {

// IsWindowsVersionOrGreater: whether the running kernel's version is at least
// major.minor.spMajor, compared field by field from the left (a higher major passes whatever the
// minor); the kernel's patch level stands in for the service pack. False when the kernel release
// cannot be read.
bool IsWindowsVersionOrGreater(WORD wMajorVersion, WORD wMinorVersion, WORD wServicePackMajor);

// IsWindowsServer: whether the distribution calls itself a server edition (os-release
// VARIANT_ID "server"); false when it does not say.
bool IsWindowsServer();

// GetWindowsVersionName: the system's name for the log header, in the ANSI code page:
// "Linux " + kernel release, then ", " + the distribution's PRETTY_NAME when os-release has one
// (for example "Linux 6.1.0-18-amd64, Debian GNU/Linux 12 (bookworm)"); "UNKNOWN" when the
// kernel release cannot be read.
std::string GetWindowsVersionName();

// OsReleaseValue: the value of `key` in os-release text: the last assignment KEY=value, with
// its single or double quotes removed and, inside double quotes, the escapes \\ \" \$ \` undone.
// Empty when the key is absent.
std::string OsReleaseValue(std::string_view text, std::string_view key);

}  // namespace tarvelo
