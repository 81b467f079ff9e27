// The in-memory form of one hive: a tree of keys, each with its typed values. Names are UTF-8
// and keep the case they were first written with; lookups go by their folded form.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace platform::registry {

// IsTextType: REG_SZ and REG_EXPAND_SZ hold text, kept as UTF-8 and converted at the A/W edges;
// every other type holds its bytes as given.
bool IsTextType(DWORD type);

struct RegValue {
  std::string name;    // "" is the key's default value
  std::string folded;  // FoldName(name)
  DWORD type = 0;
  std::string data;    // UTF-8 text for text types (no terminator), raw bytes otherwise
};

struct RegNode {
  std::string name;  // as first written; "" for the hive's root
  // In the order first written; change them only through the calls below, which keep the index.
  std::vector<RegValue> values;
  std::map<std::string, size_t> value_index;                 // folded name -> place in values
  std::map<std::string, std::unique_ptr<RegNode>> children;  // folded name -> subkey

  // FindValue: the value whose folded name is `folded`, or nullptr.
  RegValue* FindValue(std::string_view folded);
  // SetValue: replaces the value named `name` (keeping its first-written case and place) or
  // appends it.
  void SetValue(std::string_view name, DWORD type, std::string data);
  // RemoveValue: removes the value with folded name `folded`; false when there is none.
  bool RemoveValue(std::string_view folded);
  // ClearValues: removes every value.
  void ClearValues();
  // Child: the direct subkey with folded name `folded`, or nullptr.
  RegNode* Child(std::string_view folded);
  // AddChild: the direct subkey named `name`, created when missing; `created` tells which.
  RegNode& AddChild(std::string_view name, bool* created = nullptr);
};

// KeyPath: a key's place below a hive root, one folded name per level.
using KeyPath = std::vector<std::string>;

// FindNode: the node at `path` below `root`, or nullptr when some level is missing.
RegNode* FindNode(RegNode& root, const KeyPath& path);

}  // namespace platform::registry
