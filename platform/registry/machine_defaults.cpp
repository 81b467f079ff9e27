// The machine's built-in registry content, kept as hive text and added under the machine hive.
#include "platform/registry/machine_defaults.h"

#include <string>

#include "platform/registry/hive.h"
#include "platform/registry/hive_text.h"

namespace platform::registry {
namespace {

// MachineDefaultsText: the built-in content in the hive's own text form.
std::string MachineDefaultsText() {
  const std::string providers = "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider";
  std::string text = "[" + providers + "\\" + kBuiltInSoftwareProvider + "]\n";
  for (const char* card : kBuiltInCardProviders) text += "[" + providers + "\\" + card + "]\n";
  text += "[SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider Types\\Type 001]\n";
  text += "\"Name\"=\"" + std::string(kBuiltInSoftwareProvider) + "\"\n";
  return text;
}

// Merge: every key and value of `from` that `into` lacks, recursively.
void Merge(const RegNode& from, RegNode& into) {
  for (const RegValue& value : from.values) {
    if (into.FindValue(value.folded) == nullptr) into.SetValue(value.name, value.type, value.data);
  }
  for (const auto& [folded, child] : from.children) {
    Merge(*child, into.AddChild(child->name));
  }
}

}  // namespace

void AddMachineDefaults(RegNode& root) {
  static const RegNode defaults = [] {
    RegNode parsed;
    ParseHive(MachineDefaultsText(), parsed);
    return parsed;
  }();
  Merge(defaults, root);
}

}  // namespace platform::registry
