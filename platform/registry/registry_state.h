// The process's registry state: the open key handles and the parsed hives, kept once per
// process behind one mutex. Every call of the registry API holds a LockedRegistry while it works.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/registry/hive.h"
#include "platform/registry/hive_file.h"
#include "platform/registry/registry.h"

namespace platform::registry {

// OpenKey: what a handle refers to.
struct OpenKey {
  HKEY root = nullptr;          // the predefined key the handle descends from
  std::filesystem::path hive;   // the hive file, fixed when the handle was opened
  KeyPath path;                 // folded levels below the root
  REGSAM access = 0;            // the rights granted
  bool read_only = false;       // HKEY_LOCAL_MACHINE
};

// HiveView: the current tree of one hive, and the file version it came from.
struct HiveView {
  RegNode& root;
  const FileStamp& stamp;
};

class RegistryState {
 public:
  // Resolve: what `key` refers to: a predefined root (with every right; its hive file looked up
  // now) or an open handle. False for a null, closed or unknown handle.
  bool Resolve(HKEY key, OpenKey* out) const;
  // AddHandle: a new handle for `key`; handles are never reused within a process.
  HKEY AddHandle(OpenKey key);
  // RemoveHandle: forgets the handle; false when it is not an open handle.
  bool RemoveHandle(HKEY key);

  // Read: runs `fn` on the current tree of `hive` (re-read when the file changed). Returns the
  // hive's error (ERROR_BADDB, ERROR_CANTREAD) or what `fn` returns.
  LONG Read(const std::filesystem::path& hive, const std::function<LONG(HiveView)>& fn);

  // Write: under the hive's cross-process lock, re-reads the hive when it changed, runs `fn` on
  // the tree and, when `fn` returns ERROR_SUCCESS and reports a change, writes the hive before
  // the lock is released. Returns the hive's error, fn's error or ERROR_CANTWRITE. A damaged
  // hive is never written.
  LONG Write(const std::filesystem::path& hive,
             const std::function<LONG(RegNode& root, bool* changed)>& fn);

 private:
  struct CachedHive {
    bool loaded = false;
    LONG status = ERROR_SUCCESS;
    FileStamp stamp;
    RegNode root;
  };

  // Refresh: brings `cache` up to the file's current version.
  LONG Refresh(const std::filesystem::path& hive, CachedHive& cache);

  std::map<std::uintptr_t, OpenKey> handles_;
  std::uintptr_t next_handle_ = std::uintptr_t{1} << 32;
  std::map<std::filesystem::path, CachedHive> hives_;
};

// LockedRegistry: holds the process-wide registry mutex for its life.
class LockedRegistry {
 public:
  LockedRegistry();
  RegistryState* operator->() { return state_; }

 private:
  std::unique_lock<std::mutex> lock_;
  RegistryState* state_;
};

// The access-mask bits the registry looks at.
inline constexpr REGSAM kKeyCreateLink = 0x0020;
inline constexpr REGSAM kDelete = 0x00010000;
inline constexpr REGSAM kWriteDac = 0x00040000;
inline constexpr REGSAM kWriteOwner = 0x00080000;
inline constexpr REGSAM kMaximumAllowed = 0x02000000;
inline constexpr REGSAM kGenericAll = 0x10000000;
inline constexpr REGSAM kGenericExecute = 0x20000000;
inline constexpr REGSAM kGenericWrite = 0x40000000;
inline constexpr REGSAM kGenericRead = 0x80000000;
// Rights that change a key; none is granted on the read-only machine hive.
inline constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | kKeyCreateLink | kDelete | kWriteDac | kWriteOwner;

// GrantedAccess: the specific rights that `desired` asks for, with the generic rights and
// MAXIMUM_ALLOWED mapped as Windows maps them for a key (read only on a read-only hive).
REGSAM GrantedAccess(REGSAM desired, bool read_only);

}  // namespace platform::registry
