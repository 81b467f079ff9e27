// CSignedEncodeInfo: what one create operation signs with: per signature slot the certificate,
// its opened private key, the digest and the signed attributes, plus the certificates the
// message carries. AcquirePrivateKey opens the key behind a certificate.
#pragma once

#include <memory>
#include <vector>

#include "crypto/cms/signed_data_builder.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/key_cache.h"
#include "crypto/engine/vd_enums.h"
#include "platform/crypt/ossl_ptr.h"

class CSignedEncodeInfo {
 public:
  CSignedEncodeInfo() = default;
  CSignedEncodeInfo(const CSignedEncodeInfo&) = delete;
  CSignedEncodeInfo& operator=(const CSignedEncodeInfo&) = delete;
  // Releases the keys opened for the records and the certificates held.
  ~CSignedEncodeInfo() = default;

  // Build: one record per slot (slot order) with the slot's certificate and key, the digest of
  // `hash_number`, the ESS attribute of `cert_hash_number` (v1 for SHA-1, else v2) and, without
  // vdSignTSTInfo in `flags`, one signingTime taken now for every record; `cfg_sign` chooses
  // sha*WithRSA. Then CollectCerts. 0; 42 for a hash number outside 1..8; 501 / 502 from
  // AcquirePrivateKey; 6 for a slot without certificate; the ESS encoder's numbers; 31; 2. The
  // keys opened so far stay with the object on failure. `log`, `keys` and `engine` may be null;
  // with `engine` the log also gets its signature hash configuration after each key.
  LONG Build(LONG add_certs, std::vector<CSignatureSlot>& slots, const CertContextRef& key_exchange,
             DWORD flags, SHORT hash_number, SHORT cert_hash_number, LONG cfg_sign, CDiagLog* log,
             vardec::KeyCache* keys = nullptr, CCryptoContext* engine = nullptr);
  // CollectCerts: the message's certificates: none for option 0 or below; else the slots'
  // certificates in slot order and, with option 2, the key-exchange certificate; each once.
  LONG CollectCerts(LONG add_certs, const std::vector<CSignatureSlot>& slots,
                    const CertContextRef& key_exchange);
  // AddUniqueCert: adds `cert` unless a certificate with the same bytes is in the list.
  void AddUniqueCert(const CertContextRef& cert);

  // SetContentDigest: the digest (of the records' digest algorithm) of the `size` bytes at
  // `data`, computed ahead; the records use it when they sign exactly those bytes.
  void SetContentDigest(const std::vector<BYTE>& digest, const BYTE* data, std::size_t size) {
    for (vardec::cms::SignerInput& s : signers_) {
      s.contentDigest = digest;
      s.contentData = data;
      s.contentSize = size;
    }
  }

  const std::vector<vardec::cms::SignerInput>& signers() const { return signers_; }
  // CertBlobs: the DER certificates the message carries, in order (pointing into the contexts).
  const std::vector<const std::vector<BYTE>*>& CertBlobs() const { return certBlobs_; }

 private:
  std::vector<vardec::cms::SignerInput> signers_;
  std::vector<platform::crypt::EvpPkeyPtr> keys_;  // one per record; owns the record's key
  std::vector<CertContextRef> signerCerts_;        // keeps the records' certificates alive
  std::vector<CertContextRef> certs_;
  std::vector<const std::vector<BYTE>*> certBlobs_;
};

// AcquirePrivateKey: opens the private key of `cert` into *key (a key there is released
// first), from `keys` when given (which keeps it for later operations), logging the
// certificate, the method and the key's provider (and, with `engine`, its signature hash
// configuration). 0; 502 when the key is not the certificate's; 501 otherwise. The platform's
// last error says why.
LONG AcquirePrivateKey(const CertContextRef& cert, platform::crypt::EvpPkeyPtr* key,
                       CDiagLog* log, vardec::KeyCache* keys = nullptr,
                       CCryptoContext* engine = nullptr);

// SignatureOidFromHashNumber: sha*WithRSA (md*WithRSA) of hash number 1..8; null otherwise.
const char* SignatureOidFromHashNumber(LONG number);
