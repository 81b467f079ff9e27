// The machine's built-in registry content: what every machine has without a machine hive, as a
// Windows machine always has its provider table. A machine hive overrides it value by value and
// adds to it.
#pragma once

namespace platform::registry {

struct RegNode;

// The providers the platform has: the software key provider, also type 1's default, and the two
// card providers (their PKCS#11 module is named by a machine hive).
inline constexpr const char* kBuiltInSoftwareProvider = "Nodrim Software Key Provider";
inline constexpr const char* kBuiltInICaProvider = "I.CA CryptoPlus CSP v1.0";
inline constexpr const char* kBuiltInComfortChipProvider = "ComfortChip CSP";
inline constexpr const char* kBuiltInCardProviders[] = {kBuiltInICaProvider,
                                                        kBuiltInComfortChipProvider};

// AddMachineDefaults: adds to `root`, the machine hive's tree, every built-in key and value it
// lacks; what it has stays as it is.
void AddMachineDefaults(RegNode& root);

}  // namespace platform::registry
