// The provider table of the machine hive and the token key resolver.
#include "platform/pkcs11/token_provider.h"

#include <openssl/x509.h>

#include <mutex>

#include "platform/crypt/name_string.h"
#include "platform/crypt/private_key.h"
#include "platform/pkcs11/key_match.h"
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

namespace {

// KeyCandidates: the containers with a private key that may hold the key of `cert`: the one of
// the link's key id when the link has one; else those that hold `cert` itself; else, for a link
// that knows neither, those of the link's container name. Labels are not unique on a token,
// so a name alone never decides.
std::vector<const TokenContainer*> KeyCandidates(const std::vector<TokenContainer>& containers,
                                                 const crypt::CertContext& cert,
                                                 const crypt::KeyLink& link) {
  std::vector<const TokenContainer*> out;
  auto collect = [&](auto&& matches) {
    for (const TokenContainer& c : containers)
      if (c.private_key != 0 && matches(c)) out.push_back(&c);
  };
  if (!link.object_id.empty()) {
    collect([&](const TokenContainer& c) { return c.id == link.object_id; });
    return out;
  }
  collect([&](const TokenContainer& c) { return c.certificate == cert.der(); });
  if (out.empty()) collect([&](const TokenContainer& c) { return c.name == link.container; });
  return out;
}

}  // namespace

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
  const std::optional<std::vector<TokenContainer>> containers = ListContainers(*session);
  if (!containers) return nullptr;
  const std::vector<const TokenContainer*> candidates = KeyCandidates(*containers, cert, link);
  if (candidates.empty()) {
    SetLastError(static_cast<DWORD>(NTE_BAD_KEYSET));
    return nullptr;
  }
  EVP_PKEY* certificate_key = X509_get0_pubkey(cert.x509());
  // Token keys sign as RSA keys only: no other certificate key is ever a token key's.
  if (certificate_key == nullptr || EVP_PKEY_get_base_id(certificate_key) != EVP_PKEY_RSA) {
    SetLastError(static_cast<DWORD>(NTE_BAD_ALGID));
    return nullptr;
  }
  for (const TokenContainer* c : candidates) {
    if (!KeyBelongsToCertificate(*session, *c, certificate_key)) continue;
    return WrapTokenKey(session, c->private_key, certificate_key);
  }
  // A key is there, but not the certificate's: it never signs for it.
  SetLastError(static_cast<DWORD>(NTE_BAD_PUBLIC_KEY));
  return nullptr;
}

void InstallTokenKeyResolver() {
  static std::once_flag once;
  std::call_once(once, [] { crypt::SetPkcs11KeyResolver(OpenTokenKey); });
}

}  // namespace platform::pkcs11
