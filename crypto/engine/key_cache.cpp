// The engine's kept private keys, checked against the key folder's stamp at every use.
#include "crypto/engine/key_cache.h"

#include <openssl/evp.h>

#include <algorithm>

#include "platform/crypt/private_key.h"
#include "platform/sys/last_error.h"

namespace vardec {
namespace {

platform::crypt::EvpPkeyPtr NewReference(EVP_PKEY* key) {
  if (key == nullptr || EVP_PKEY_up_ref(key) != 1) return nullptr;
  return platform::crypt::EvpPkeyPtr(key);
}

}  // namespace

platform::crypt::EvpPkeyPtr KeyCache::Acquire(const platform::crypt::CertContext& cert,
                                              const platform::crypt::PassphrasePromptTexts& texts) {
  using platform::crypt::KeyKind;
  const std::optional<platform::crypt::KeyLink>& link = cert.key_link();
  if (!link || link->kind != KeyKind::kSoftware) {
    return platform::crypt::AcquirePrivateKey(cert, texts);
  }
  const std::optional<platform::FileStamp> stamp =
      platform::ReadFileStamp(platform::crypt::SoftwareKeyFolder());
  const bool stamped = stamp.has_value();
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.link == *link && e.cert_der == cert.der();
  });
  if (it != entries_.end()) {
    // A key file made readable by others since is refused now, as the key layer would.
    if (stamped && it->stamp == *stamp && platform::crypt::CheckSoftwareKeyFile(*link) == 0) {
      SetLastError(0);
      return NewReference(it->key.get());
    }
    entries_.erase(it);
  }
  platform::crypt::EvpPkeyPtr key = platform::crypt::AcquirePrivateKey(cert, texts);
  if (!key || !stamped) return key;
  const DWORD why = GetLastError();
  if (platform::crypt::EvpPkeyPtr kept = NewReference(key.get())) {
    entries_.push_back(Entry{cert.der(), *link, *stamp, std::move(kept)});
  }
  SetLastError(why);
  return key;
}

}  // namespace vardec
