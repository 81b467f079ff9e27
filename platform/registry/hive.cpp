// Tree operations of the in-memory hive.
#include "platform/registry/hive.h"

#include <cstddef>

#include "platform/registry/names.h"
#include "platform/registry/registry.h"

namespace platform::registry {

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

RegValue* RegNode::FindValue(std::string_view folded) {
  auto it = value_index.find(std::string(folded));
  // The index gives the value's position in values, so it stays right only while values and
  // value_index are changed together through these methods.
  return it == value_index.end() ? nullptr : &values[it->second];
}

void RegNode::SetValue(std::string_view name, DWORD type, std::string data) {
  std::string folded = FoldName(name);
  // The lookup is by folded form, so two spellings that fold alike hit the same entry; it keeps
  // its first-written name and position, and only type and data change.
  if (RegValue* existing = FindValue(folded)) {
    existing->type = type;
    existing->data = std::move(data);
    return;
  }
  // values.size() taken before push_back is exactly the new element's position.
  value_index.emplace(folded, values.size());
  values.push_back(RegValue{std::string(name), std::move(folded), type, std::move(data)});
}

bool RegNode::RemoveValue(std::string_view folded) {
  auto it = value_index.find(std::string(folded));
  if (it == value_index.end()) return false;
  const size_t place = it->second;
  values.erase(values.begin() + static_cast<std::ptrdiff_t>(place));
  value_index.erase(it);
  // Erasing shifts later values down by one; for example, removing position 1 of [a, b, c] turns
  // c's index 2 into 1.
  for (auto& [name, index] : value_index) {
    if (index > place) --index;
  }
  return true;
}

void RegNode::ClearValues() {
  values.clear();
  value_index.clear();
}

RegNode* RegNode::Child(std::string_view folded) {
  auto it = children.find(std::string(folded));
  return it == children.end() ? nullptr : it->second.get();
}

RegNode& RegNode::AddChild(std::string_view name, bool* created) {
  std::string folded = FoldName(name);
  // try_emplace leaves an existing child untouched, so only a new entry gets a node and its
  // first-written name.
  auto [it, inserted] = children.try_emplace(std::move(folded));
  if (inserted) {
    it->second = std::make_unique<RegNode>();
    it->second->name = std::string(name);
  }
  if (created != nullptr) *created = inserted;
  return *it->second;
}

// An empty path returns root itself; each level must already be folded, since Child looks up
// folded keys.
RegNode* FindNode(RegNode& root, const KeyPath& path) {
  RegNode* node = &root;
  for (const std::string& level : path) {
    node = node->Child(level);
    if (node == nullptr) return nullptr;
  }
  return node;
}

}  // namespace platform::registry
