// KeyCache: the private keys the engine has opened, kept between operations so that a key file
// is read, decrypted and decoded (and its passphrase asked) once per process, not per signature.
#pragma once

#include <vector>

#include "platform/crypt/cert_context.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/private_key.h"
#include "platform/sys/file_stamp.h"

namespace vardec {

class KeyCache {
 public:
  KeyCache() = default;
  KeyCache(const KeyCache&) = delete;
  KeyCache& operator=(const KeyCache&) = delete;
  // Frees every kept key (OpenSSL clears a private key's numbers as it frees them).
  ~KeyCache() = default;

  // Acquire: a new reference to the private key of `cert`'s key link. A software key opened
  // earlier for the same certificate and link is handed out again while its key folder is
  // unchanged (a key added, replaced or deleted by any process changes it) and the key file
  // still passes the platform's ownership and mode check; otherwise the key is opened through
  // platform::crypt::AcquirePrivateKey (its passphrase asked with `texts`) and kept. Token keys
  // are never kept: a token can be pulled out between operations. Null with the key layer's last
  // error when it cannot be opened.
  platform::crypt::EvpPkeyPtr Acquire(const platform::crypt::CertContext& cert,
                                      const platform::crypt::PassphrasePromptTexts& texts = {});

  // Clear: forgets (and frees) every kept key.
  void Clear() { entries_.clear(); }
  // size: how many keys are kept.
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::vector<BYTE> cert_der;
    platform::crypt::KeyLink link;
    platform::FileStamp stamp;  // the key folder's: a key added, replaced or removed changes it
    platform::crypt::EvpPkeyPtr key;
  };

  std::vector<Entry> entries_;
};

}  // namespace vardec
