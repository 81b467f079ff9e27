// The crypto module's start-up and unload: the hash object the ASN.1 encoders use, the engine
// built at load, and the libraries the module keeps loaded from beside itself.
#include <dlfcn.h>

#include <array>
#include <string>

#include "crypto/engine/crypto_context.h"
#include "crypto/timestamp/ccrypt_hash.h"
#include "platform/sys/module_path.h"

namespace {

// The ASN.1 library hashes through the module's hash object from the moment the module is loaded.
[[maybe_unused]] const bool g_asn_hash_installed = (InstallCryptHashForAsn(), true);

// The engine exists from load to unload, whoever calls first.
[[maybe_unused]] CCryptoContext* const g_engine = &vardec::Engine();

// Libraries loaded at load by absolute path beside the module (a missing one leaves a null
// handle for its users to find), freed at unload in the same order.
constexpr std::array<const char*, 1> kBesideLibraries = {"libVardecUi.so"};
std::array<void*, kBesideLibraries.size()> g_libraries{};

__attribute__((constructor)) void ModuleAttach() {
  const auto folder = platform::ModuleDir(reinterpret_cast<const void*>(&ModuleAttach));
  for (std::size_t i = 0; i < kBesideLibraries.size(); ++i) {
    const std::string path = (folder / kBesideLibraries[i]).string();
    g_libraries[i] = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
}

__attribute__((destructor)) void ModuleDetach() {
  for (void*& library : g_libraries) {
    if (library != nullptr) dlclose(library);
    library = nullptr;
  }
}

}  // namespace
