// The crypto module's start-up. Its COM class, exports and registration join this file's folder.
#include "crypto/timestamp/ccrypt_hash.h"

namespace {

// The ASN.1 library hashes through the module's hash object from the moment the module is loaded.
[[maybe_unused]] const bool g_asn_hash_installed = (InstallCryptHashForAsn(), true);

}  // namespace
