// Files of the system stores: atomic writes with mode 0600, the text form of key links, and
// the check for names that may become file names in a store folder.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypt/cert_context.h"
#include "platform/win_types.h"

namespace platform::crypt {

// WriteFileAtomic: writes `bytes` to `path` through a temporary file in the same folder (mode
// 0600) and a rename, so readers see the old or the new file whole. False with the last error
// set from errno.
bool WriteFileAtomic(const std::filesystem::path& path, std::span<const BYTE> bytes);

// ReadWholeFile: the bytes of `path` (links not followed); nullopt with the last error set.
std::optional<std::vector<BYTE>> ReadWholeFile(const std::filesystem::path& path);

// KeyLinkToText / KeyLinkFromText: the "name=value" lines a store keeps beside a certificate.
// FromText gives nullopt for a text that is not such a link or names an unsafe container.
std::string KeyLinkToText(const KeyLink& link);
std::optional<KeyLink> KeyLinkFromText(std::string_view text);

// IsSafeContainerName: 1 to 128 characters of A-Z a-z 0-9 . _ - {}, not starting with a dot,
// so a container name from a link file can never leave the key folder.
bool IsSafeContainerName(std::string_view name);

}  // namespace platform::crypt
