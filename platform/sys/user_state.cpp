// Per-user state folders: NODRIM_HOME/<kind> (relative to the working folder when relative),
// else the XDG base directories.
#include "platform/sys/user_state.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

namespace platform {
namespace {

std::filesystem::path EnvPath(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  std::filesystem::path p(value);
  return p.is_absolute() ? p : std::filesystem::path{};  // XDG: relative values are ignored
}

std::filesystem::path Home() {
  std::filesystem::path home = EnvPath("HOME");
  return home;
}

// StateRoot: the folder NODRIM_HOME names, a relative name taken from the working folder as
// every other relative name is; empty when it cannot be resolved (no working folder).
std::filesystem::path StateRoot(const char* value) {
  std::error_code ec;
  std::filesystem::path root = std::filesystem::absolute(std::filesystem::path(value), ec);
  return ec ? std::filesystem::path{} : root;
}

// RedirectValue: the value of NODRIM_HOME, nullptr when it is unset or empty.
const char* RedirectValue() {
  const char* value = std::getenv(kUserStateEnv);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

const char* SubfolderName(UserState kind) {
  switch (kind) {
    case UserState::kRegistry: return "registry";
    case UserState::kCertStores: return "certstores";
    case UserState::kLogs: return "logs";
  }
  return "other";
}

}  // namespace

bool UserStateRedirected() { return RedirectValue() != nullptr; }

std::filesystem::path UserStatePath(UserState kind) {
  // A redirect that cannot be followed gives no folder, never the user's own state.
  if (const char* redirect = RedirectValue()) {
    const std::filesystem::path root = StateRoot(redirect);
    return root.empty() ? root : root / SubfolderName(kind);
  }
  // XDG: configuration (registry) under XDG_CONFIG_HOME, data (stores) under XDG_DATA_HOME,
  // logs under XDG_STATE_HOME.
  const char* env = nullptr;
  const char* fallback = nullptr;
  switch (kind) {
    case UserState::kRegistry: env = "XDG_CONFIG_HOME"; fallback = ".config"; break;
    case UserState::kCertStores: env = "XDG_DATA_HOME"; fallback = ".local/share"; break;
    case UserState::kLogs: env = "XDG_STATE_HOME"; fallback = ".local/state"; break;
  }
  std::filesystem::path base = EnvPath(env);
  if (base.empty()) {
    std::filesystem::path home = Home();
    if (home.empty()) return {};
    base = home / fallback;
  }
  return base / "nodrim" / SubfolderName(kind);
}

std::filesystem::path MissingUserStateRoot() {
  const char* value = RedirectValue();
  if (value == nullptr) return {};
  const std::filesystem::path root = StateRoot(value);
  std::error_code ec;
  if (root.empty()) return value;
  return std::filesystem::is_directory(root, ec) ? std::filesystem::path{} : root;
}

std::filesystem::path UserStateDir(UserState kind) {
  std::filesystem::path dir = UserStatePath(kind);
  if (dir.empty()) return {};
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return {};
    ::chmod(dir.c_str(), 0700);
  }
  return dir;
}

}  // namespace platform
