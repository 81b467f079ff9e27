// Token providers as the machine hive names them: each provider is a subkey of the providers'
// key holding the absolute path of its PKCS#11 module, and the resolution of key links
// {provider, container, kind PKCS#11} to keys on the provider's token.
#pragma once

#include <string>
#include <string_view>

#include "platform/crypt/cert_context.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/pkcs11/pkcs11_module.h"

namespace platform::pkcs11 {

// The machine-wide key of the installed providers (one subkey per provider) and the value of a
// provider's subkey that holds its module's absolute path.
inline constexpr const char* kProvidersKey = "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider";
inline constexpr const char* kModulePathValue = "Pkcs11Module";

// ProviderModulePath: the module path of provider `name` (ANSI), read from the machine hive;
// empty with NTE_KEYSET_NOT_DEF when the provider or its value is not there.
std::string ProviderModulePath(std::string_view name);

// LoadProviderModule: the provider's module, loaded (Pkcs11Module::Load); null with the last
// error NTE_KEYSET_NOT_DEF or the load's error.
Pkcs11ModuleRef LoadProviderModule(std::string_view name);

// OpenTokenKey: the private key of `cert` on the token of provider `link.provider`, after the
// user's login (the PIN prompt names `cert`'s subject): the key of the link's CKA_ID, else of
// the container holding `cert`, else of the containers named `link.container`, and only when
// its public numbers are the certificate's (KeyBelongsToCertificate). Null with the last
// error: the provider's or the token's (SCARD_E_NO_SMARTCARD, NTE_FAIL ...),
// SCARD_W_CANCELLED_BY_USER, SCARD_W_WRONG_CHV, NTE_BAD_KEYSET (no such container or no private
// key in it), NTE_BAD_PUBLIC_KEY (the key there is not the certificate's), NTE_BAD_ALGID (not
// an RSA key).
crypt::EvpPkeyPtr OpenTokenKey(const crypt::CertContext& cert, const crypt::KeyLink& link);

// InstallTokenKeyResolver: makes OpenTokenKey the resolver of PKCS#11 key links
// (platform::crypt::SetPkcs11KeyResolver). Idempotent.
void InstallTokenKeyResolver();

}  // namespace platform::pkcs11
