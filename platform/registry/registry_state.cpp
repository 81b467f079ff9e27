// The registry's per-process state: handle table, hive cache, and the hive file of each root.
#include "platform/registry/registry_state.h"

#include <cstdlib>
#include <new>

#include "platform/registry/hive_text.h"
#include "platform/registry/machine_defaults.h"
#include "platform/sys/user_state.h"

namespace platform::registry {
namespace {

// The state lives for the whole process and is never destroyed, so handles closed by other
// static objects' destructors at exit still find it.
struct ProcessRegistry {
  std::mutex mutex;
  RegistryState state;
};

ProcessRegistry& Process() {
  alignas(ProcessRegistry) static unsigned char storage[sizeof(ProcessRegistry)];
  static ProcessRegistry* registry = ::new (storage) ProcessRegistry();
  return *registry;
}

bool IsRoot(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

}  // namespace

std::filesystem::path MachineHivePath() {
  // Redirected per-user state takes the machine hive along, so tests can write it.
  if (UserStateRedirected()) {
    const std::filesystem::path dir = UserStatePath(UserState::kRegistry);
    return dir.empty() ? dir : dir / "machine.hive";
  }
  return "/etc/nodrim/registry/machine.hive";
}

std::filesystem::path HivePath(HKEY root) {
  if (root == HKEY_LOCAL_MACHINE) return MachineHivePath();
  const std::filesystem::path dir = UserStatePath(UserState::kRegistry);
  if (dir.empty()) return {};
  if (root == HKEY_CURRENT_USER) return dir / "user.hive";
  if (root == HKEY_CLASSES_ROOT) return dir / "classes.hive";
  return {};
}

REGSAM GrantedAccess(REGSAM desired, bool read_only) {
  REGSAM granted = desired & ~(kMaximumAllowed | kGenericAll | kGenericExecute | kGenericWrite |
                               kGenericRead);
  if (desired & (kGenericRead | kGenericExecute)) granted |= KEY_READ;
  if (desired & kGenericWrite) granted |= KEY_WRITE;
  if (desired & kGenericAll) granted |= KEY_ALL_ACCESS;
  if (desired & kMaximumAllowed) granted |= read_only ? KEY_READ : KEY_ALL_ACCESS;
  return granted;
}

bool RegistryState::Resolve(HKEY key, OpenKey* out) const {
  if (IsRoot(key)) {
    out->root = key;
    out->hive = HivePath(key);
    out->path.clear();
    out->read_only = key == HKEY_LOCAL_MACHINE;
    out->access = out->read_only ? KEY_READ : KEY_ALL_ACCESS;
    return true;
  }
  auto it = handles_.find(reinterpret_cast<std::uintptr_t>(key));
  if (it == handles_.end()) return false;
  *out = it->second;
  return true;
}

HKEY RegistryState::AddHandle(OpenKey key) {
  const std::uintptr_t id = next_handle_;
  next_handle_ += 4;
  handles_.emplace(id, std::move(key));
  return reinterpret_cast<HKEY>(id);
}

bool RegistryState::RemoveHandle(HKEY key) {
  return handles_.erase(reinterpret_cast<std::uintptr_t>(key)) != 0;
}

LONG RegistryState::Refresh(const std::filesystem::path& hive, CachedHive& cache) {
  FileStamp now;
  if (LONG rc = StatHive(hive, &now); rc != ERROR_SUCCESS) return rc;
  if (cache.loaded && now == cache.stamp) return cache.status;
  cache.root = RegNode{};
  // The machine's hive may be root's; the user's own hives are the user's.
  const bool machine = hive == MachineHivePath();
  const TrustedOwner owner = machine ? TrustedOwner::kUserOrRoot : TrustedOwner::kUser;
  cache.status = ReadHive(hive, cache.root, &cache.stamp, owner);
  cache.loaded = cache.status != ERROR_CANTREAD;
  if (cache.status != ERROR_SUCCESS) {
    cache.root = RegNode{};
  } else if (machine) {
    // What every machine has, where the machine hive (also a missing one) does not say.
    AddMachineDefaults(cache.root);
  }
  return cache.status;
}

LONG RegistryState::Read(const std::filesystem::path& hive,
                         const std::function<LONG(HiveView)>& fn) {
  if (hive.empty()) {
    // No folder for per-user state: an empty hive.
    RegNode empty;
    FileStamp none;
    return fn(HiveView{empty, none});
  }
  CachedHive& cache = hives_[hive];
  if (LONG rc = Refresh(hive, cache); rc != ERROR_SUCCESS) return rc;
  return fn(HiveView{cache.root, cache.stamp});
}

LONG RegistryState::Write(const std::filesystem::path& hive,
                          const std::function<LONG(RegNode& root, bool* changed)>& fn) {
  if (hive.empty()) return ERROR_CANTWRITE;
  HiveLock lock;
  if (LONG rc = lock.Acquire(hive); rc != ERROR_SUCCESS) return rc;
  CachedHive& cache = hives_[hive];
  if (LONG rc = Refresh(hive, cache); rc != ERROR_SUCCESS) return rc;
  bool changed = false;
  const LONG rc = fn(cache.root, &changed);
  if (rc != ERROR_SUCCESS) {
    if (changed) cache.loaded = false;  // a half-done change is dropped by reading the file again
    return rc;
  }
  if (!changed) return rc;
  if (LONG wrc = WriteHive(hive, FormatHive(cache.root), &cache.stamp); wrc != ERROR_SUCCESS) {
    cache.loaded = false;  // the tree no longer matches the file: read it again next time
    return wrc;
  }
  return ERROR_SUCCESS;
}

LockedRegistry::LockedRegistry()
    : lock_(Process().mutex), state_(&Process().state) {}

}  // namespace platform::registry
