// The crypto module's start-up: the hash object the ASN.1 encoders use and the engine, built at
// load, and the module's version information. The dialog library is loaded by the certificate
// side, beside the module, when a dialog is first needed.
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/ccrypt_hash.h"
#include "platform/sys/file_version_note.h"

// The module's version information, as its version resource gives it.
NODRIM_FILE_VERSION(5, 2, 0, 0);
NODRIM_FILE_VERSION_TEXT("FileVersion", "5.2.0.0");
NODRIM_FILE_VERSION_TEXT("ProductVersion", "5.2.0.0");
NODRIM_FILE_VERSION_TEXT("FileDescription", "Kryptografický modul");
NODRIM_FILE_VERSION_TEXT("Comments", "Kryptografický modul");
NODRIM_FILE_VERSION_TEXT("InternalName", "Vardec");
NODRIM_FILE_VERSION_TEXT("ProductName", "Vardec");
NODRIM_FILE_VERSION_TEXT("OriginalFilename", "Vardec.dll");

namespace {

// The ASN.1 library hashes through the module's hash object from the moment the module is loaded.
[[maybe_unused]] const bool g_asn_hash_installed = (InstallCryptHashForAsn(), true);

// The engine exists from load to unload, whoever calls first.
[[maybe_unused]] CCryptoContext* const g_engine = &vardec::Engine();

}  // namespace
