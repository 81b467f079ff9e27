// Files of the system stores: atomic writes with mode 0600, the removal of leftovers, the text form of key links, and
// the check for names that may become file names in a store folder.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypt/cert_context.h"
#include "platform/sys/trusted_file.h"
#include "platform/sys/unique_fd.h"
#include "platform/win_types.h"

namespace platform::crypt {

// WriteFileAtomic: writes `bytes` to `path` through AtomicFile (mode 0600), so readers see the
// old or the new file whole. False with the last error set from errno.
bool WriteFileAtomic(const std::filesystem::path& path, std::span<const BYTE> bytes);

// kOrphanKeyAge: how old a key file no link names must be before it counts as left behind.
inline constexpr std::chrono::minutes kOrphanKeyAge{10};

// RemoveStoreLeftovers: what interrupted writers left in the store `folder` and its key folder:
// their temporary files, key links without their certificate, key files that no link in the store names and that are older than
// kOrphanKeyAge, and at once the key files of PendingKey marks whose writer is gone and which no
// link names. The caller holds the folder's exclusive lock.
void RemoveStoreLeftovers(const std::filesystem::path& folder);

// PendingKey: marks the key file of one container as on its way into the personal store, from
// before the key is written until its certificate's link is in: a "<container>.pending" file in
// the key folder, locked while its writer lives. Once the writer is gone (killed), the next
// writer of the store removes the key at once unless a link names it. The mark ends with Done()
// or the object.
class PendingKey {
 public:
  PendingKey() = default;
  ~PendingKey() { Done(); }
  PendingKey(const PendingKey&) = delete;
  PendingKey& operator=(const PendingKey&) = delete;

  // Begin: sets the mark for `container` in `key_folder` (made with mode 0700 when missing).
  // False with the last error set from errno.
  bool Begin(const std::filesystem::path& key_folder, const std::string& container);
  // Done: removes the mark.
  void Done();

 private:
  UniqueFd folder_;   // the key folder, which the mark's name is relative to
  std::string name_;  // the mark's name in it
  UniqueFd fd_;       // holds the lock
};

// kPendingKeyExtension: the extension of a PendingKey mark.
inline constexpr std::string_view kPendingKeyExtension = ".pending";

// kMaxStoreFileSize: the most a store file (certificate, CRL, key link, key) is read of; a
// larger one is no entry of the store.
inline constexpr std::size_t kMaxStoreFileSize = std::size_t{64} << 20;

// OpenStoreFolder: the folder `folder` open for the *at calls below; empty with errno set.
UniqueFd OpenStoreFolder(const std::filesystem::path& folder);

// RemoveEntry: unlinks the file `name` of the folder `folder`, relative to the folder so a long
// path does not stand in the way; 0, or the errno (ENOENT for a file already gone).
int RemoveEntry(const std::filesystem::path& folder, const std::string& name);

// OpenStoreFile: the file `path`, opened through its folder to read without following a link
// and without waiting for a FIFO's writer, and kept only when it is a regular file (its reads
// then block as usual). Relative to the folder, so a file whose whole path is longer than the
// system takes still opens. Empty with errno set: ELOOP for a link, EISDIR for a folder, EINVAL
// for a FIFO, socket or device.
UniqueFd OpenStoreFile(const std::filesystem::path& path);

// ReadWholeFile: the bytes of the regular file `path` (links not followed, at most
// kMaxStoreFileSize); nullopt with the last error set.
std::optional<std::vector<BYTE>> ReadWholeFile(const std::filesystem::path& path);

// ReadStoreFileAt: the bytes of the file `name` of a store's folder `folder`, open as
// `folder_fd`; a file that `owner` may not own, or that others may write (it or its folder), is
// ignored, reported once on the error output (platform/sys/trusted_file.h). Nullopt with the
// last error set (ERROR_ACCESS_DENIED for such a file) and, when `error` is given, the errno:
// as OpenStoreFile, EPERM for a refused file, EFBIG beyond kMaxStoreFileSize.
std::optional<std::vector<BYTE>> ReadStoreFileAt(int folder_fd,
                                                 const std::filesystem::path& folder,
                                                 const std::string& name,
                                                 TrustedOwner owner = TrustedOwner::kUser,
                                                 int* error = nullptr);

// ReadStoreFile: ReadStoreFileAt for the file `path`, through its folder.
std::optional<std::vector<BYTE>> ReadStoreFile(const std::filesystem::path& path,
                                               TrustedOwner owner = TrustedOwner::kUser);

// KeyLinkToText / KeyLinkFromText: the "name=value" lines a store keeps beside a certificate.
// FromText gives nullopt for a text that is not such a link or names an unsafe container.
std::string KeyLinkToText(const KeyLink& link);
std::optional<KeyLink> KeyLinkFromText(std::string_view text);

// IsSafeContainerName: 1 to 128 characters of A-Z a-z 0-9 . _ - {}, not starting with a dot,
// so a container name from a link file can never leave the key folder.
bool IsSafeContainerName(std::string_view name);

}  // namespace platform::crypt
