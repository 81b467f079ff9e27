// The machine's trust anchors: the hive's switch and bundle path, the bundle parsed once.
#include "platform/crypt/machine_anchors.h"

#include <sys/stat.h>

#include <mutex>
#include <string>

#include "platform/crypt/pem_blocks.h"
#include "platform/crypt/store_files.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"

namespace platform::crypt {
namespace {

// The bundle as last parsed, and what it was parsed from.
struct ParsedBundle {
  std::filesystem::path path;
  off_t size = -1;
  struct timespec mtime {};
  std::vector<CertContextRef> anchors;
};

std::mutex g_bundle_mutex;
ParsedBundle g_bundle;

bool SameVersion(const ParsedBundle& b, const std::filesystem::path& path, const struct stat& st) {
  return b.path == path && b.size == st.st_size && b.mtime.tv_sec == st.st_mtim.tv_sec &&
         b.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

}  // namespace

std::filesystem::path MachineAnchorFile() {
  RegKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMachineRootKey, 0, KEY_QUERY_VALUE, key.put()) !=
      ERROR_SUCCESS) {
    return kDefaultAnchorFile;
  }
  DWORD on = 1;
  DWORD type = 0;
  DWORD size = sizeof on;
  if (RegQueryValueExA(key.get(), kMachineAnchorsValue, nullptr, &type,
                       reinterpret_cast<BYTE*>(&on), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && on == 0) {
    return {};
  }
  std::u16string value(1024, u'\0');
  size = static_cast<DWORD>(value.size() * sizeof(char16_t));
  const std::u16string name(kAnchorFileValue, kAnchorFileValue + std::char_traits<char>::length(
                                                                     kAnchorFileValue));
  if (RegQueryValueExW(key.get(), reinterpret_cast<const WCHAR*>(name.c_str()), nullptr, &type,
                       reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return kDefaultAnchorFile;
  }
  value.resize(size / sizeof(char16_t));
  while (!value.empty() && value.back() == u'\0') value.pop_back();
  if (value.empty()) return {};  // an empty path names no bundle: nothing is trusted from it
  return text::Utf16ToUtf8(value);
}

std::vector<CertContextRef> MachineAnchors() {
  // Reading the hive and the bundle leaves codes behind that no caller asked for.
  const DWORD entry_error = GetLastError();
  const std::filesystem::path path = MachineAnchorFile();
  struct stat st {};
  std::vector<CertContextRef> out;
  if (!path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    std::lock_guard guard(g_bundle_mutex);
    if (!SameVersion(g_bundle, path, st)) {
      ParsedBundle parsed;
      parsed.path = path;
      parsed.size = st.st_size;
      parsed.mtime = st.st_mtim;
      // The system's bundle is a link into the package's folder: it is followed here, unlike
      // the files of the user's own stores. Its anchors are trusted, so it must be root's or
      // the user's and written by nobody else.
      std::error_code ec;
      const std::filesystem::path real = std::filesystem::canonical(path, ec);
      if (auto bytes = ec ? std::nullopt : ReadStoreFile(real, TrustedOwner::kUserOrRoot)) {
        ForEachPemBlock(*bytes, [&](std::string_view label, std::span<const BYTE> der) {
          if (!IsCertificateLabel(label)) return;
          if (CertContextRef cert = CertContext::FromDer(der)) {
            parsed.anchors.push_back(std::move(cert));
          }
        });
      }
      g_bundle = std::move(parsed);
    }
    out = g_bundle.anchors;
  }
  SetLastError(entry_error);
  return out;
}

void ForgetParsedMachineAnchors() {
  std::lock_guard guard(g_bundle_mutex);
  g_bundle = ParsedBundle{};
}

}  // namespace platform::crypt
