// The provider table of the machine hive and the token key resolver.
#include "platform/pkcs11/token_provider.h"

#include <openssl/x509.h>

#include <mutex>

#include "platform/crypt/name_string.h"
#include "platform/crypt/private_key.h"
#include "platform/pkcs11/token_containers.h"
#include "platform/pkcs11/token_key.h"
#include "platform/registry/registry.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace platform::pkcs11 {

std::string ProviderModulePath(std::string_view name) {
  const std::string key_path = std::string(kProvidersKey) + "\\" + std::string(name);
  HKEY key = nullptr;
  std::string path;
  if (!name.empty() &&
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_QUERY_VALUE, &key) == 0) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, kModulePathValue, nullptr, &type, nullptr, &size) == 0 &&
        type == REG_SZ && size > 1) {
      std::string value(size, '\0');
      if (RegQueryValueExA(key, kModulePathValue, nullptr, &type,
                           reinterpret_cast<BYTE*>(value.data()), &size) == 0) {
        value.resize(value.find('\0') == std::string::npos ? value.size() : value.find('\0'));
        path = value;
      }
    }
    RegCloseKey(key);
  }
  if (path.empty()) SetLastError(static_cast<DWORD>(NTE_KEYSET_NOT_DEF));
  return path;
}

Pkcs11ModuleRef LoadProviderModule(std::string_view name) {
  const std::string path = ProviderModulePath(name);
  return path.empty() ? nullptr : Pkcs11Module::Load(path);
}

crypt::EvpPkeyPtr OpenTokenKey(const crypt::CertContext& cert, const crypt::KeyLink& link) {
  TokenSessionRef session = TokenSession::Open(LoadProviderModule(link.provider), false);
  if (!session) return nullptr;
  const std::u16string subject =
      crypt::NameToString(X509_get_subject_name(cert.x509()), crypt::CERT_X500_NAME_STR).value_or(u"");
  if (DWORD error = session->LogIn(subject)) {
    SetLastError(error);
    return nullptr;
  }
  // After the login the token shows its private keys.
  for (const TokenContainer& c : ListContainers(*session)) {
    if (c.name != link.container || c.private_key == 0) continue;
    return WrapTokenKey(session, c.private_key, X509_get0_pubkey(cert.x509()));
  }
  SetLastError(static_cast<DWORD>(NTE_BAD_KEYSET));
  return nullptr;
}

void InstallTokenKeyResolver() {
  static std::once_flag once;
  std::call_once(once, [] { crypt::SetPkcs11KeyResolver(OpenTokenKey); });
}

}  // namespace platform::pkcs11
