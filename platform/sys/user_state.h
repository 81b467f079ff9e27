// Where per-user state lives. One environment variable, NODRIM_HOME, moves all of it (registry
// hives, certificate stores, logs) into one folder; without it the user's XDG folders are used.
#pragma once

#include <filesystem>

namespace platform {

enum class UserState {
  kRegistry,      // registry hives
  kCertStores,    // the per-user certificate stores and their keys
  kLogs,          // diagnostic and portal logs
};

// The environment variable that redirects all per-user state.
inline constexpr const char* kUserStateEnv = "NODRIM_HOME";

// UserStateRedirected: whether NODRIM_HOME is set (to anything but ""). A relative value is
// taken from the working folder; while it is set, nothing falls back to the XDG folders.
bool UserStateRedirected();

// UserStateDir: the folder for `kind`, created with mode 0700 (and its parents) when missing.
// The environment is read on every call, so a test may redirect the state at any time.
// Returns an empty path when no folder can be found or made.
std::filesystem::path UserStateDir(UserState kind);

// UserStatePath: the folder for `kind` without creating it; empty when none can be found (a
// relative NODRIM_HOME without a working folder, no HOME).
std::filesystem::path UserStatePath(UserState kind);

// MissingUserStateRoot: the folder NODRIM_HOME names (made absolute) when it is no existing
// folder, or the variable's value when it cannot be resolved, so a tool can say so instead of
// making a new state folder out of a typing error; empty otherwise.
std::filesystem::path MissingUserStateRoot();

}  // namespace platform
