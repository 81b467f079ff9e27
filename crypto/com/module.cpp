// The crypto module's start-up: the hash object the ASN.1 encoders use and the engine, built at
// load. The dialog library is loaded by the certificate side, beside the module, when a dialog
// is first needed.
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/ccrypt_hash.h"

namespace {

// The ASN.1 library hashes through the module's hash object from the moment the module is loaded.
[[maybe_unused]] const bool g_asn_hash_installed = (InstallCryptHashForAsn(), true);

// The engine exists from load to unload, whoever calls first.
[[maybe_unused]] CCryptoContext* const g_engine = &vardec::Engine();

}  // namespace
