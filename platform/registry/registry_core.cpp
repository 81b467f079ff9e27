// The registry operations on UTF-8 names: handle resolution, rights, limits and the hive tree.
#include "platform/registry/registry_core.h"

#include <iterator>
#include <vector>

#include "platform/registry/names.h"
#include "platform/registry/registry_state.h"

namespace platform::registry {
namespace {

// Seconds from 1601-01-01 to 1970-01-01, in FILETIME's 100 ns units.
constexpr long long kUnixEpochAsFileTime = 116444736000000000LL;

// A missing hive file gives the zero time; otherwise nanoseconds are cut to 100 ns ticks and
// shifted from the Unix epoch to the FILETIME epoch.
FILETIME ToFileTime(const FileStamp& stamp) {
  if (!stamp.exists) return FILETIME{0, 0};
  // Example: mtime_ns 250 truncates to 2 ticks, so t is kUnixEpochAsFileTime + 2; the low 32 bits
  // go to the first field and the high 32 bits to the second.
  const auto t = static_cast<unsigned long long>(stamp.mtime_ns / 100 + kUnixEpochAsFileTime);
  return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
}

// ResolveFor: the open key of `key`, checked for the rights `needed` (and, when `writes`, for
// a writable hive).
LONG ResolveFor(LockedRegistry& reg, HKEY key, REGSAM needed, bool writes, OpenKey* out) {
  // Resolve fails for a null, closed or unknown handle; predefined roots always resolve.
  if (!reg->Resolve(key, out)) return ERROR_INVALID_HANDLE;
  // The hive check comes first, so a read-only hive refuses writes whatever rights the handle
  // holds; with `needed` 0 this is the only check.
  if (writes && out->read_only) return ERROR_ACCESS_DENIED;
  // Every bit of `needed` must be granted, so a mask of 0 always passes.
  if ((out->access & needed) != needed) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// FoldedLevels: `sub_key` split into folded levels appended to `base`, within the depth limit.
LONG FoldedLevels(std::string_view sub_key, const KeyPath& base, KeyPath* path,
                  std::vector<std::string>* names) {
  // Any error from SplitKeyPath is passed through unchanged, and `path` is left untouched.
  if (LONG rc = SplitKeyPath(sub_key, names); rc != ERROR_SUCCESS) return rc;
  // The limit applies to the total depth. Example: a base 3 levels deep plus 2 new names counts as
  // 5.
  if (base.size() + names->size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
  *path = base;
  // `names` keeps the caller's spelling for creating keys, while `path` gets the folded form used
  // for lookups.
  for (const std::string& n : *names) path->push_back(FoldName(n));
  return ERROR_SUCCESS;
}

// ReadNode: runs `fn` on the node of `key` in its hive's current tree.
LONG ReadNode(HKEY key, REGSAM needed,
              const std::function<LONG(RegNode& node, const HiveView& view)>& fn) {
  // The registry mutex is held from resolution through the read, so the handle cannot be closed in
  // between.
  LockedRegistry reg;
  OpenKey open;
  if (LONG rc = ResolveFor(reg, key, needed, false, &open); rc != ERROR_SUCCESS) return rc;
  return reg->Read(open.hive, [&](HiveView view) -> LONG {
    RegNode* node = FindNode(view.root, open.path);
    // A handle can outlive its key; a key deleted since the open is reported as ERROR_KEY_DELETED.
    return node == nullptr ? ERROR_KEY_DELETED : fn(*node, view);
  });
}

// WriteNode: runs `fn` on the node of `key` under the hive's lock and saves what it changed.
LONG WriteNode(HKEY key, REGSAM needed, const std::function<LONG(RegNode& node, bool*)>& fn) {
  LockedRegistry reg;
  OpenKey open;
  if (LONG rc = ResolveFor(reg, key, needed, true, &open); rc != ERROR_SUCCESS) return rc;
  // Write re-reads the hive if the file changed and saves only when `fn` sets *changed.
  return reg->Write(open.hive, [&](RegNode& root, bool* changed) -> LONG {
    RegNode* node = FindNode(root, open.path);
    return node == nullptr ? ERROR_KEY_DELETED : fn(*node, changed);
  });
}

// CheckTree: the names and data of `node` and below within the registry's limits, `depth` the
// level of `node` below its hive's root.
LONG CheckTree(const RegNode& node, size_t depth) {
  // Values are checked before any child, so the first bad entry in tree order decides the error.
  for (const RegValue& value : node.values) {
    if (!IsValidUtf8(value.name) || Utf16Length(value.name) > kMaxValueNameChars ||
        value.data.size() > kMaxValueDataBytes) {
      return ERROR_INVALID_PARAMETER;
    }
  }
  for (const auto& [folded, child] : node.children) {
    std::vector<std::string> levels;
    if (LONG rc = SplitKeyPath(child->name, &levels); rc != ERROR_SUCCESS) return rc;
    // A child name must split into exactly one level equal to itself, so a name holding a
    // separator, or one that SplitKeyPath would alter, is rejected.
    if (levels.size() != 1 || levels[0] != child->name) return ERROR_BAD_PATHNAME;
    // Example: at depth kMaxKeyDepth, any child at all fails.
    if (depth + 1 > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    if (LONG rc = CheckTree(*child, depth + 1); rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

// Merge: the keys and values of `from` into `into`; values of the same name are replaced.
void Merge(const RegNode& from, RegNode& into) {
  for (const RegValue& value : from.values) into.SetValue(value.name, value.type, value.data);
  // AddChild gives the child to merge into, and the recursion fills it level by level.
  for (const auto& [folded, child] : from.children) Merge(*child, into.AddChild(child->name));
}

}  // namespace

LONG OpenOrCreate(HKEY key, std::optional<std::string_view> sub_key, REGSAM desired, bool create,
                  HKEY* result, DWORD* disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  LockedRegistry reg;
  OpenKey base;
  // Opening needs no particular right on the base key, only a valid handle.
  if (!reg->Resolve(key, &base)) return ERROR_INVALID_HANDLE;
  OpenKey target = base;
  std::vector<std::string> names;
  if (LONG rc = FoldedLevels(sub_key.value_or(""), base.path, &target.path, &names);
      rc != ERROR_SUCCESS) {
    return rc;
  }
  target.access = GrantedAccess(desired, base.read_only);
  // On the machine hive, MAXIMUM_ALLOWED maps to KEY_READ, but explicitly asked write rights fail
  // here.
  if (base.read_only && (target.access & kWriteRights) != 0) return ERROR_ACCESS_DENIED;

  bool exists = false;
  // A plain Read checks whether the key exists, so opening an existing key never takes the hive's
  // cross-process lock; it also confirms the base key still exists.
  LONG rc = reg->Read(base.hive, [&](HiveView view) -> LONG {
    if (FindNode(view.root, base.path) == nullptr) return ERROR_KEY_DELETED;
    exists = FindNode(view.root, target.path) != nullptr;
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  bool created = false;
  if (!exists) {
    if (!create) return ERROR_FILE_NOT_FOUND;
    // Creating needs a writable hive and KEY_CREATE_SUB_KEY on the base handle.
    if (base.read_only || (base.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
    // The walk restarts from the base inside Write, because the file may have changed since the
    // Read; missing levels are added with the caller's spelling.
    rc = reg->Write(base.hive, [&](RegNode& root, bool* changed) -> LONG {
      RegNode* node = FindNode(root, base.path);
      if (node == nullptr) return ERROR_KEY_DELETED;
      for (const std::string& name : names) {
        // `created` is overwritten at each level, so after the loop it tells whether the target
        // key itself was made by this call.
        node = &node->AddChild(name, &created);
        if (created) *changed = true;
      }
      return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
  }
  if (disposition != nullptr) {
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  *result = reg->AddHandle(std::move(target));
  return ERROR_SUCCESS;
}

LONG Close(HKEY key) {
  // Predefined keys are never in the handle table, so closing them cannot fail.
  if (key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
    return ERROR_SUCCESS;
  }
  LockedRegistry reg;
  return reg->RemoveHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG QueryValue(HKEY key, std::string_view name, RegValue* out) {
  // Lookups use the folded name, so value names match regardless of case.
  const std::string folded = FoldName(name);
  return ReadNode(key, KEY_QUERY_VALUE, [&](RegNode& node, const HiveView&) -> LONG {
    const RegValue* v = node.FindValue(folded);
    if (v == nullptr) return ERROR_FILE_NOT_FOUND;
    *out = *v;
    return ERROR_SUCCESS;
  });
}

LONG SetValue(HKEY key, std::string_view name, DWORD type, std::string data) {
  // Limits are checked before the lock is taken; the name length is counted in UTF-16 units.
  if (Utf16Length(name) > kMaxValueNameChars || data.size() > kMaxValueDataBytes) {
    return ERROR_INVALID_PARAMETER;
  }
  return WriteNode(key, KEY_SET_VALUE, [&](RegNode& node, bool* changed) -> LONG {
    node.SetValue(name, type, std::move(data));
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LONG DeleteValue(HKEY key, std::string_view name) {
  const std::string folded = FoldName(name);
  return WriteNode(key, KEY_SET_VALUE, [&](RegNode& node, bool* changed) -> LONG {
    // A missing value returns before *changed is set, so nothing is written.
    if (!node.RemoveValue(folded)) return ERROR_FILE_NOT_FOUND;
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LONG DeleteKey(HKEY key, std::string_view sub_key) {
  LockedRegistry reg;
  OpenKey open;
  if (LONG rc = ResolveFor(reg, key, 0, true, &open); rc != ERROR_SUCCESS) return rc;
  KeyPath target;
  std::vector<std::string> names;
  if (LONG rc = FoldedLevels(sub_key, open.path, &target, &names); rc != ERROR_SUCCESS) return rc;
  // Reached when `key` is a predefined root and `sub_key` names no level.
  if (target.empty()) return ERROR_ACCESS_DENIED;  // a hive's root cannot go
  return reg->Write(open.hive, [&](RegNode& root, bool* changed) -> LONG {
    if (FindNode(root, open.path) == nullptr) return ERROR_KEY_DELETED;
    // Example: target {a,b,c} gives parent {a,b}, and child "c" is erased; the check above
    // guarantees at least one level.
    const KeyPath parent_path(target.begin(), std::prev(target.end()));
    RegNode* parent = FindNode(root, parent_path);
    RegNode* node = parent == nullptr ? nullptr : parent->Child(target.back());
    if (node == nullptr) return ERROR_FILE_NOT_FOUND;
    // Only subkeys block deletion; values go with the key.
    if (!node->children.empty()) return ERROR_ACCESS_DENIED;
    parent->children.erase(target.back());
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LONG DeleteTree(HKEY key, std::optional<std::string_view> sub_key) {
  LockedRegistry reg;
  OpenKey open;
  if (LONG rc = ResolveFor(reg, key, 0, true, &open); rc != ERROR_SUCCESS) return rc;
  KeyPath target;
  std::vector<std::string> names;
  if (LONG rc = FoldedLevels(sub_key.value_or(""), open.path, &target, &names);
      rc != ERROR_SUCCESS) {
    return rc;
  }
  // Both nullopt and "" leave `names` empty, so both clear the key's contents instead of removing
  // it.
  const bool contents_only = names.empty();
  return reg->Write(open.hive, [&](RegNode& root, bool* changed) -> LONG {
    RegNode* base = FindNode(root, open.path);
    if (base == nullptr) return ERROR_KEY_DELETED;
    if (contents_only) {
      // The key itself stays, so handles to it still resolve.
      base->children.clear();
      base->ClearValues();
      *changed = true;
      return ERROR_SUCCESS;
    }
    const KeyPath parent_path(target.begin(), std::prev(target.end()));
    RegNode* parent = FindNode(root, parent_path);
    // erase returns the count removed; 0 means the named child does not exist.
    if (parent == nullptr || parent->children.erase(target.back()) == 0) {
      return ERROR_FILE_NOT_FOUND;
    }
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LONG MergeTree(HKEY key, const RegNode& tree) {
  LockedRegistry reg;
  OpenKey open;
  if (LONG rc = ResolveFor(reg, key, KEY_SET_VALUE | KEY_CREATE_SUB_KEY, true, &open);
      rc != ERROR_SUCCESS) {
    return rc;
  }
  // The whole tree is checked before the write starts, with the key's own depth as the start, so a
  // bad entry changes nothing.
  if (LONG rc = CheckTree(tree, open.path.size()); rc != ERROR_SUCCESS) return rc;
  return reg->Write(open.hive, [&](RegNode& root, bool* changed) -> LONG {
    RegNode* node = FindNode(root, open.path);
    if (node == nullptr) return ERROR_KEY_DELETED;
    // The tree's top-level values land on the key itself.
    Merge(tree, *node);
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LONG EnumKey(HKEY key, DWORD index, std::string* name, FILETIME* last_write) {
  return ReadNode(key, KEY_ENUMERATE_SUB_KEYS, [&](RegNode& node, const HiveView& view) -> LONG {
    // Indexes follow the children map's order; std::next walks `index` entries each call.
    if (index >= node.children.size()) return ERROR_NO_MORE_ITEMS;
    *name = std::next(node.children.begin(), index)->second->name;
    // Every subkey reports the same time, the stamp of the hive file.
    if (last_write != nullptr) *last_write = ToFileTime(view.stamp);
    return ERROR_SUCCESS;
  });
}

LONG EnumValue(HKEY key, DWORD index, RegValue* out) {
  return ReadNode(key, KEY_QUERY_VALUE, [&](RegNode& node, const HiveView&) -> LONG {
    // Indexes follow the order of the values vector.
    if (index >= node.values.size()) return ERROR_NO_MORE_ITEMS;
    *out = node.values[index];
    return ERROR_SUCCESS;
  });
}

}  // namespace platform::registry
