// CertCache: the default certificates the engine read from the registry and found in a store,
// kept between operations while neither the user's hive nor the store's folder has changed, so
// that an operation does not read, parse and look up the same certificate again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/crypt/cert_store.h"
#include "platform/sys/file_stamp.h"

namespace vardec {

class CertCache {
 public:
  // Find: the certificate kept for the registry value `value` when the user's hive and the
  // folder of `store` still have the stamps it was kept under; null otherwise (and the entry is
  // dropped).
  platform::crypt::CertContextRef Find(const std::string& value,
                                       const platform::crypt::CertStore& store);
  // Keep: remembers `cert`, read from `value` and found in `store`, under the stamps `hive` and
  // `folder` read before the value was read; stamps that have not settled are not kept.
  void Keep(const std::string& value, const std::optional<platform::FileStamp>& hive,
            const std::optional<platform::FileStamp>& folder,
            const platform::crypt::CertContextRef& cert);

  // HoldsValue: whether `value` is known to hold `der` in the user's hive as it is now.
  bool HoldsValue(const std::string& value, const std::vector<BYTE>& der) const;
  // NoteValue: the hive (whose stamp was `hive` before it was read) holds `der` in `value`.
  void NoteValue(const std::string& value, const std::optional<platform::FileStamp>& hive,
                 const std::vector<BYTE>& der);

  // Clear: forgets everything.
  void Clear() {
    certs_.clear();
    values_.clear();
  }

  // HiveStamp / FolderStamp: the stamps the entries are checked against.
  static std::optional<platform::FileStamp> HiveStamp();
  static std::optional<platform::FileStamp> FolderStamp(const platform::crypt::CertStore& store);

 private:
  struct CertEntry {
    std::string value;
    platform::FileStamp hive;
    platform::FileStamp folder;
    platform::crypt::CertContextRef cert;
  };
  struct ValueEntry {
    std::string value;
    platform::FileStamp hive;
    std::vector<BYTE> der;
  };
  std::vector<CertEntry> certs_;
  std::vector<ValueEntry> values_;
};

}  // namespace vardec
