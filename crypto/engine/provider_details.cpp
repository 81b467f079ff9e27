// The provider dump's facts: the key link, a token module's description, a software key's
// algorithm.
#include "crypto/engine/provider_details.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "platform/crypt/private_key.h"
#include "platform/pkcs11/token_facts.h"
#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"
#include "platform/win_error.h"

namespace vardec {

std::optional<ProviderDetails> ProviderDetailsOf(const platform::crypt::CertContext& cert,
                                                 EVP_PKEY* key) {
  if (!cert.key_link()) {
    SetLastError(static_cast<DWORD>(CRYPT_E_NO_KEY_PROPERTY));
    return std::nullopt;
  }
  const platform::crypt::KeyLink& link = *cert.key_link();
  ProviderDetails d;
  d.providerName = platform::text::ToUtf16(link.provider, CP_UTF8);
  d.providerType = link.provider_type;
  d.containerName = platform::text::ToUtf16(link.container, CP_UTF8);
  if (link.kind == platform::crypt::KeyKind::kPkcs11) {
    const auto facts = platform::pkcs11::DescribeTokenProvider(link.provider);
    if (!facts) {
      if (key != nullptr) return d;  // the key opened: its link is all there is to say
      SetLastError(static_cast<DWORD>(NTE_PROV_DLL_NOT_FOUND));
      return std::nullopt;
    }
    d.versionMajor = facts->versionMajor;
    d.versionMinor = facts->versionMinor;
    // PKCS#11 names no default length; the longest the token takes stands for it.
    for (const auto& m : facts->mechanisms)
      d.algorithms.push_back({m.shortName, m.longName, static_cast<DWORD>(m.minBits),
                              static_cast<DWORD>(m.maxBits), static_cast<DWORD>(m.maxBits)});
    return d;
  }
  if (key == nullptr) {
    if (const DWORD refused = platform::crypt::CheckSoftwareKeyFile(link); refused != 0) {
      SetLastError(refused);
      return std::nullopt;
    }
    // The key is the certificate's, so its algorithm is the public key's.
    key = X509_get0_pubkey(cert.x509());
  }
  d.versionMajor = 1;
  if (key != nullptr) {
    const DWORD bits = static_cast<DWORD>(EVP_PKEY_get_bits(key));
    const char* type = EVP_PKEY_get0_type_name(key);
    const char* long_name = OBJ_nid2ln(EVP_PKEY_get_base_id(key));
    d.algorithms.push_back({type != nullptr ? type : "?", long_name != nullptr ? long_name : "?",
                            bits, bits, bits});
  }
  return d;
}

}  // namespace vardec
