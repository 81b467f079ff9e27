// The import of a PKCS#12 file into the per-user stores: its private key into the personal
// store's key folder, its certificate with the key link into "MY", its other certificates (the
// issuers) into "CA".
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/crypt/cert_context.h"
#include "platform/win_types.h"

namespace platform::crypt {

// Pkcs12Failure: why an import stopped.
enum class Pkcs12Failure {
  kNone,
  kNoPassphraseToProtect,  // strong protection asked for a file without a passphrase
  kNotPkcs12,              // the bytes are no PKCS#12 structure
  kTooMuchWork,            // it names more iterations than kMaxPbeIterations (key_protection.h)
  kWrongPassphrase,        // the passphrase does not open it, or its contents are damaged
  kNoKeyWithCertificate,   // it holds no private key together with its certificate
  kKeyNotStored,           // the key file could not be written (error: the platform's code)
  kCertificateNotAdded,    // "MY" refused the certificate (error: the platform's code)
};

// Pkcs12Import: the outcome. On success `certificate` is the certificate as "MY" holds it (with
// its key link) and `issuers` those of the others that "CA" took.
struct Pkcs12Import {
  Pkcs12Failure failure = Pkcs12Failure::kNone;
  DWORD error = 0;
  CertContextRef certificate;
  std::vector<CertContextRef> issuers;
};

// ImportPkcs12: parses `file` (DER) with `passphrase` and imports it; a file whose MAC, safes or
// key bags name more work than the bound is refused before that work is done. With `protect`
// the key is stored encrypted under the passphrase (which must not be empty); otherwise the key
// file's owner-only mode protects it. A certificate already in "MY" with a software key keeps its
// container, whose key file is replaced. On failure nothing new stays in "MY" or the key folder
// (issuers are added only after the certificate); a killed import's key goes with the next
// write to the store (store_files.h, PendingKey). The caller wipes its passphrase.
Pkcs12Import ImportPkcs12(std::span<const BYTE> file, const std::string& passphrase,
                          bool protect);

}  // namespace platform::crypt
