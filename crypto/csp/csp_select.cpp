// Selecting the provider: SelectCspByName, the default provider's name, the
// CryptographicServiceProvider property and SetPresentCardCSP.
#include <cstring>

#include "crypto/csp/card_store.h"
#include "crypto/csp/csp_names.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/registry_text.h"
#include "platform/crypt/cert_store.h"
#include "platform/registry/registry.h"
#include "platform/text/code_page.h"

using vardec::csp::CspKindOf;
using vardec::csp::CspNameOf;

LONG CCryptoContext::SelectCspByName(const std::string& name) {
  ReleaseLastCerts(kRoleSenderSignature | kRoleSenderKeyExchange | kRoleReceiverKeyExchange, 0,
                   -1, false);
  const SHORT kind = CspKindOf(name);
  CloseStores(kCloseMyStore);
  LONG result = 0;
  if (kind != vardec::csp::kCspDefault) {
    result = vardec::csp::LinkCardCertificates(name, kind, &myStore);
    if (result == 0) {
      cspKind = kind;
      return 0;
    }
  }
  // The system default, also after a failed card selection.
  CloseStores(kCloseMyStore);
  myStore = platform::crypt::CertStore::OpenSystem(platform::crypt::kStoreMy);
  cspKind = vardec::csp::kCspDefault;
  return result;
}

bool CCryptoContext::ReadDefaultCspName(char* buffer, DWORD* size) {
  if (size == nullptr) return false;
  HKEY key = nullptr;
  const std::string path = vardec::AnsiMessageText(kMsgCspDefaultProviderKey);
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != 0) return false;
  DWORD type = 0;
  const LONG status =
      RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(buffer), size);
  RegCloseKey(key);
  return status == 0 && type == REG_SZ;
}

LONG CCryptoContext::GetCryptographicServiceProvider(std::u16string* out) {
  lastError.Clear();
  out->clear();
  LONG result = 0;
  if (cspKind != vardec::csp::kCspDefault) {
    *out = platform::text::ToUtf16(CspNameOf(cspKind), CP_ACP);
  } else {
    DWORD size = 0;
    std::string name;
    if (!ReadDefaultCspName(nullptr, &size) || size == 0) {
      result = kMsgDefaultCspNameUnreadable;
    } else {
      name.resize(size);
      if (!ReadDefaultCspName(name.data(), &size)) {
        result = kMsgDefaultCspNameUnreadable;
      } else {
        name.resize(strnlen(name.data(), name.size()));
        *out = platform::text::ToUtf16(name, CP_ACP);
      }
    }
  }
  if (result != 0) lastError.Set(result, 0);
  return result;
}

LONG CCryptoContext::SetCryptographicServiceProvider(std::u16string_view name) {
  LONG result;
  if (name.empty()) {
    result = SelectCspByName(" ");
  } else {
    bool ok = true;
    const std::string ansi = platform::text::FromUtf16(name, CP_ACP, &ok);
    result = ok ? SelectCspByName(ansi) : kMsgStringConversionError;
  }
  lastError.Set(result, 0);
  return result;
}

LONG CCryptoContext::SetPresentCardCSP() {
  lastError.Clear();
  if (SelectCspByName(std::string(vardec::csp::kICaCsp)) == 0) return 0;
  if (SelectCspByName(std::string(vardec::csp::kComfortChipCsp)) == 0) return 0;
  lastError.Set(kMsgCspUnusable, 0);
  return kMsgCspUnusable;
}
