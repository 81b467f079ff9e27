// Selecting the provider: SelectCspByName, the default provider's name, the
// CryptographicServiceProvider property and SetPresentCardCSP.
#include "crypto/csp/csp_select.h"

#include <cstring>

#include "crypto/csp/card_store.h"
#include "crypto/csp/csp_names.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/registry_text.h"
#include "platform/crypt/cert_store.h"
#include "platform/registry/registry.h"
#include "platform/text/code_page.h"

namespace vardec::csp {

// Closing the "MY" store before linking lets LinkCardCertificates create a fresh memory store in
// engine.myStore. cspKind changes only on success.
LONG SelectCspByName(CCryptoContext& engine, const std::string& name) {
  engine.ReleaseLastCerts(kRoleSenderSignature | kRoleSenderKeyExchange | kRoleReceiverKeyExchange,
                          0, -1, false);
  const SHORT kind = CspKindOf(name);
  engine.CloseStores(kCloseMyStore);
  LONG result = 0;
  if (kind != vardec::csp::kCspDefault) {
    result = vardec::csp::LinkCardCertificates(name, kind, &engine.myStore);
    if (result == 0) {
      engine.cspKind = kind;
      return 0;
    }
  }
  // The system default, also after a failed card selection.
  engine.CloseStores(kCloseMyStore);
  engine.myStore = platform::crypt::CertStore::OpenSystem(platform::crypt::kStoreMy);
  engine.cspKind = vardec::csp::kCspDefault;
  // After a card failure the default is selected but the card's error number is still returned.
  return result;
}

// This follows the Win32 size query: with a null `buffer`, RegQueryValueExA only writes the needed
// size, NUL included, into *size.
bool ReadDefaultCspName(char* buffer, DWORD* size) {
  if (size == nullptr) return false;
  HKEY key = nullptr;
  const std::string path = vardec::AnsiMessageText(kMsgCspDefaultProviderKey);
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != 0) return false;
  DWORD type = 0;
  const LONG status =
      RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(buffer), size);
  RegCloseKey(key);
  // Values that are not strings are rejected even when they were read.
  return status == 0 && type == REG_SZ;
}

LONG GetCryptographicServiceProvider(CCryptoContext& engine, std::u16string* out) {
  engine.lastError.Clear();
  out->clear();
  LONG result = 0;
  if (engine.cspKind != vardec::csp::kCspDefault) {
    *out = platform::text::ToUtf16(CspNameOf(engine.cspKind), CP_ACP);
  } else {
    // The size is queried first, then read into a buffer of that size; a size of 0 counts as
    // unreadable.
    DWORD size = 0;
    std::string name;
    if (!ReadDefaultCspName(nullptr, &size) || size == 0) {
      result = kMsgDefaultCspNameUnreadable;
    } else {
      name.resize(size);
      if (!ReadDefaultCspName(name.data(), &size)) {
        result = kMsgDefaultCspNameUnreadable;
      } else {
        // The string is cut at the first NUL, which drops the terminator that was counted in
        // `size`.
        name.resize(strnlen(name.data(), name.size()));
        *out = platform::text::ToUtf16(name, CP_ACP);
      }
    }
  }
  if (result != 0) engine.lastError.Set(result, 0);
  return result;
}

LONG SetCryptographicServiceProvider(CCryptoContext& engine, std::u16string_view name) {
  LONG result;
  // An empty name becomes " ", which CspKindOf maps to kCspDefault, so it selects the system
  // default.
  if (name.empty()) {
    result = SelectCspByName(engine, " ");
  } else {
    bool ok = true;
    const std::string ansi = platform::text::FromUtf16(name, CP_ACP, &ok);
    result = ok ? SelectCspByName(engine, ansi) : kMsgStringConversionError;
  }
  // Unlike the other setters, the result is stored in the error record even when it is 0.
  engine.lastError.Set(result, 0);
  return result;
}

LONG SetPresentCardCSP(CCryptoContext& engine) {
  engine.lastError.Clear();
  // ICa is tried first and wins when both cards work. Each failed attempt leaves the system
  // default selected.
  if (SelectCspByName(engine, std::string(vardec::csp::kICaCsp)) == 0) return 0;
  if (SelectCspByName(engine, std::string(vardec::csp::kComfortChipCsp)) == 0) return 0;
  engine.lastError.Set(kMsgCspUnusable, 0);
  return kMsgCspUnusable;
}

}  // namespace vardec::csp
