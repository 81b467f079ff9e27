// DeleteCerts: removing the certificates of a card's containers; the keys stay on the card.
#include "crypto/csp/card_delete.h"

#include <optional>
#include <vector>

#include "crypto/csp/card_store.h"
#include "crypto/csp/csp_names.h"
#include "crypto/csp/csp_select.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/pkcs11/token_containers.h"
#include "platform/pkcs11/token_provider.h"
#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"

namespace vardec::csp {

namespace {

using platform::pkcs11::TokenContainer;

// DeleteMatching: removes the certificate of every container of `session` matching `filter`
// whose key is on the card, logging in first (the PIN prompt); 0 or the platform's error code.
DWORD DeleteMatching(platform::pkcs11::TokenSession& session, const std::string& filter,
                     INT* deleted) {
  auto matches = [&filter](const TokenContainer& c) {
    return filter == "*" || c.name.find(filter) != std::string::npos;
  };
  std::optional<std::vector<TokenContainer>> containers = platform::pkcs11::ListContainers(session);
  if (!containers) return GetLastError();
  bool any = false;
  for (const TokenContainer& c : *containers)
    any = any || (matches(c) && c.certificate_object != 0);
  if (!any) return 0;
  // Changing a card takes the user's login; after it the token shows its private keys.
  if (DWORD error = session.LogIn(platform::text::ToUtf16(session.token_label(), CP_UTF8)))
    return error;
  containers = platform::pkcs11::ListContainers(session);
  if (!containers) return GetLastError();
  for (const TokenContainer& c : *containers) {
    if (!matches(c) || c.private_key == 0 || c.certificate_object == 0) continue;
    if (session.DestroyObject(c.certificate_object) == 0) ++*deleted;
  }
  return 0;
}

}  // namespace

LONG DeleteCerts(CCryptoContext& engine, std::u16string_view provider, std::u16string_view filter,
                 INT* deleted) {
  engine.lastError.Clear();
  *deleted = 0;
  auto fail = [&engine](LONG number, LONG info) {
    engine.lastError.Set(number, info);
    return number;
  };
  bool ok = true;
  const std::string name = platform::text::FromUtf16(provider, CP_ACP, &ok);
  if (!ok) return fail(kMsgStringConversionError, 0);
  if (vardec::csp::CspKindOf(name) == vardec::csp::kCspDefault)
    return fail(kMsgCspDeleteUnsupported, 0);
  platform::pkcs11::Pkcs11ModuleRef module = platform::pkcs11::LoadProviderModule(name);
  if (!module) return fail(kMsgCspUnusable, 0);
  const std::string text = platform::text::FromUtf16(filter, CP_ACP, &ok);
  if (!ok) return fail(kMsgStringConversionError, 0);
  DWORD error = 0;
  {
    platform::pkcs11::TokenSessionRef session =
        platform::pkcs11::TokenSession::Open(std::move(module), true);
    error = session ? DeleteMatching(*session, text, deleted) : GetLastError();
  }
  if (error != 0) {
    const LONG number = vardec::csp::ProviderFailureNumber(error, kMsgOperatingSystemError);
    return fail(number, number == kMsgOperatingSystemError ? static_cast<LONG>(error) : 0);
  }
  // The personal store shows what is left on the card.
  if (*deleted > 0 && engine.cspKind != vardec::csp::kCspDefault) {
    const LONG result = vardec::csp::SelectCspByName(engine, name);
    return result != 0 ? fail(result, 0) : 0;
  }
  return 0;
}

}  // namespace vardec::csp
