// The selection's enumeration of a card's containers into a memory "MY".
#include "crypto/csp/card_store.h"

#include <optional>
#include <vector>

#include "crypto/csp/csp_names.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/crypt/cert_store.h"
#include "platform/pkcs11/token_containers.h"
#include "platform/pkcs11/token_provider.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace vardec::csp {

LONG ProviderFailureNumber(DWORD code, LONG otherwise) {
  if (code == static_cast<DWORD>(SCARD_E_NO_READERS_AVAILABLE)) return kMsgCardReaderNotFound;
  if (code == static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER)) return kMsgCancelledByUser;
  return otherwise;
}

LONG LinkCardCertificates(const std::string& name, SHORT kind, CertStoreRef* store) {
  using platform::crypt::KeyLink;
  const LONG unusable = kind == kCspICa ? kMsgCspICaUnusable : kMsgCspComfortChipUnusable;
  platform::pkcs11::Pkcs11ModuleRef module = platform::pkcs11::LoadProviderModule(name);
  if (!module) return unusable;
  // The card's keys are opened through their links, by the token layer.
  platform::pkcs11::InstallTokenKeyResolver();
  platform::pkcs11::TokenSessionRef session =
      platform::pkcs11::TokenSession::Open(std::move(module), false);
  if (!session) return ProviderFailureNumber(GetLastError(), unusable);
  const std::optional<std::vector<platform::pkcs11::TokenContainer>> containers =
      platform::pkcs11::ListContainers(*session);
  if (!containers) return ProviderFailureNumber(GetLastError(), unusable);
  LONG result = kMsgCardHasNoSigningCert;
  // PKCS#11 has no counterpart of the first vendor's key parameter 18, so every container with
  // a certificate counts for both providers.
  for (const platform::pkcs11::TokenContainer& c : *containers) {
    if (c.certificate.empty()) continue;
    CertContextRef parsed = platform::crypt::CertContext::FromDer(c.certificate);
    if (!parsed) continue;
    KeyLink link;
    link.provider = name;
    link.container = c.name;
    link.provider_type = 1;  // PROV_RSA_FULL
    link.key_spec = c.may_decrypt ? platform::crypt::AT_KEYEXCHANGE : platform::crypt::AT_SIGNATURE;
    link.kind = platform::crypt::KeyKind::kPkcs11;
    // The key is found by its id: labels need not be unique, nor the same after the login.
    link.object_id = c.id;
    if (!*store) *store = platform::crypt::CertStore::OpenMemory();
    if (!*store) return kMsgMyStoreOpenFailed;
    if ((*store)->AddCertificateContext(parsed->WithKeyLink(link),
                                        platform::crypt::AddDisposition::kUseExisting))
      result = 0;
  }
  SetLastError(0);
  return result;
}

}  // namespace vardec::csp
