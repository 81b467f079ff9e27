// The engine's kept default certificates and the registry values known to hold them.
#include "crypto/engine/cert_cache.h"

#include <algorithm>

#include "platform/registry/registry.h"

namespace vardec {
namespace {

// Linear search by value name that returns the first match. It serves both entry lists, and in
// const methods the iterator it returns is const.
template <class Entries>
auto FindValue(Entries& entries, const std::string& value) {
  return std::find_if(entries.begin(), entries.end(),
                      [&](const auto& e) { return e.value == value; });
}

// A stamp that could not be read is never treated as settled.
bool Settled(const std::optional<platform::FileStamp>& stamp) {
  return stamp && platform::IsSettledStamp(*stamp);
}

}  // namespace

// Stamp of the current user's hive file; empty when it cannot be read.
std::optional<platform::FileStamp> CertCache::HiveStamp() {
  return platform::ReadFileStamp(platform::registry::HivePath(HKEY_CURRENT_USER));
}

std::optional<platform::FileStamp> CertCache::FolderStamp(
    const platform::crypt::CertStore& store) {
  // Only system stores have a folder to stamp. For any other store Find never hits, and Keep given
  // this empty stamp keeps nothing.
  if (!store.is_system()) return std::nullopt;
  return platform::ReadFileStamp(store.folder());
}

platform::crypt::CertContextRef CertCache::Find(const std::string& value,
                                                const platform::crypt::CertStore& store) {
  auto it = FindValue(certs_, value);
  if (it == certs_.end()) return nullptr;
  const std::optional<platform::FileStamp> hive = HiveStamp();
  const std::optional<platform::FileStamp> folder = FolderStamp(store);
  // Both stamps must be readable and equal to the kept ones; a stamp that cannot be read counts as
  // a change.
  if (hive && folder && *hive == it->hive && *folder == it->folder) return it->cert;
  // A stale entry is dropped here, so the list only holds entries that may still hit.
  certs_.erase(it);
  return nullptr;
}

void CertCache::Keep(const std::string& value, const std::optional<platform::FileStamp>& hive,
                     const std::optional<platform::FileStamp>& folder,
                     const platform::crypt::CertContextRef& cert) {
  auto it = FindValue(certs_, value);
  // The old entry goes first, so each value has at most one entry. A null cert or unsettled stamps
  // therefore just forget the value.
  if (it != certs_.end()) certs_.erase(it);
  if (cert && Settled(hive) && Settled(folder)) certs_.push_back({value, *hive, *folder, cert});
}

bool CertCache::HoldsValue(const std::string& value, const std::vector<BYTE>& der) const {
  auto it = FindValue(values_, value);
  // The DER must match byte for byte. Only the hive is checked, because no folder is involved.
  if (it == values_.end() || it->der != der) return false;
  const std::optional<platform::FileStamp> hive = HiveStamp();
  return hive && *hive == it->hive;
}

void CertCache::NoteValue(const std::string& value, const std::optional<platform::FileStamp>& hive,
                          const std::vector<BYTE>& der) {
  auto it = FindValue(values_, value);
  if (it != values_.end()) values_.erase(it);
  // As in Keep, the old entry is removed even when the new one is not kept.
  if (Settled(hive)) values_.push_back({value, *hive, der});
}

}  // namespace vardec
