// Certificates for a role: the lookup of a given certificate in the role's store, the per-user
// default certificate of each role in the registry, and the DefaultCert...Pem properties.
#include "crypto/certs/default_certs.h"

#include <cstdio>
#include <new>

#include "crypto/certs/cert_codec.h"
#include "crypto/certs/cert_roles.h"
#include "crypto/certs/error_record.h"
#include "crypto/engine/ansi_text.h"
#include "crypto/engine/cert_cache.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/registry_text.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/text/code_page.h"

namespace vardec::certs {

namespace {

// The registry key of the defaults and the value of each role; data, in one place.
constexpr int kCertsKeyText = kMsgCfgCertsKey;
struct DefaultValue {
  DWORD role;     // without vdCertDefault
  int name_text;  // message number of the value name
  bool indexed;   // "%d" replaced by the index
  LONG missing;   // number when the default is missing, or cannot be set
};
constexpr DefaultValue kDefaultValues[] = {
    {vdCertSenderSignature, kMsgCfgSenderSignatureValue, true,
     kMsgDefaultSenderSignatureCertNotSet},
    {vdCertSenderKeyExchange, kMsgCfgSenderKeyExchangeValue, false,
     kMsgDefaultSenderKeyExchangeCertNotSet},
    {vdCertReceiverKeyExchange, kMsgCfgReceiverKeyExchangeValue, true,
     kMsgDefaultReceiverKeyExchangeCertNotSet},
    {vdCertSenderAuthentication, kMsgCfgSenderAuthenticationValue, true,
     kMsgDefaultSenderAuthenticationCertNotSet},
    {vdCertTimeStampingAuthority, kMsgCfgTimeStampingAuthorityValue, false,
     kMsgTimeStampingAuthorityCertNotSet},
};

const DefaultValue* DefaultFor(DWORD role) {
  for (const auto& row : kDefaultValues) {
    if (row.role == role) return &row;
  }
  return nullptr;
}

std::string ValueName(const DefaultValue& row, LONG index) {
  const std::string format = vardec::AnsiMessageText(row.name_text);
  if (!row.indexed) return format;
  // The format is the module's own text ("...%d"), never outside input.
  char buf[96];
  std::snprintf(buf, sizeof buf, format.c_str(), static_cast<int>(index));
  return buf;
}

// Per role of CertFromDer: the store searched and the numbers for not found / not usable.
struct StoreRole {
  DWORD role;
  LONG not_found;
  LONG not_usable;
};
constexpr StoreRole kMyStoreRoles[] = {
    {vdCertSenderSignature, kMsgSenderSignatureCertNotFound, kMsgSenderSignatureCertInvalid},
    {vdCertSenderKeyExchange, kMsgSenderKeyExchangeCertNotFound, kMsgSenderKeyExchangeCertInvalid},
    {vdCertSenderAuthentication, kMsgSenderAuthenticationCertNotFound,
     kMsgSenderAuthenticationCertInvalid},
    {vdCertTimeStampingAuthority, kMsgSenderAuthenticationCertNotFound,
     kMsgSenderAuthenticationCertInvalid},
};

}  // namespace

CertContextRef CertFromDer(CCryptoContext& engine, const BYTE* der, DWORD length, LONG* number,
                           DWORD role) {
  *number = 0;
  CertContextRef parsed =
      der == nullptr ? nullptr : platform::crypt::CertContext::FromDer(std::span(der, length));
  if (!parsed) {
    *number = kMsgCertUnusable;
    return nullptr;
  }
  const DWORD base = role & ~vdCertDefault;
  for (const StoreRole& row : kMyStoreRoles) {
    if (row.role != base) continue;
    if (!engine.OpenMyStore()) {
      *number = kMsgMyStoreOpenFailed;
      return nullptr;
    }
    CertContextRef found = engine.myStore->FindIdentical(*parsed);
    if (!found) {
      *number = row.not_found;
      return nullptr;
    }
    if (!IsCertUsableForRole(found.get(), base)) {
      *number = row.not_usable;
      return nullptr;
    }
    return found;
  }
  if (base == vdCertReceiverKeyExchange) {
    if (!engine.OpenAddressBookStore()) {
      *number = kMsgAddressBookStoreOpenFailed;
      return nullptr;
    }
    // A receiver already in the store is taken as it is, even when it has expired.
    if (CertContextRef found = engine.addressBookStore->FindIdentical(*parsed)) return found;
    if (!IsCertUsableForRole(parsed.get(), base)) {
      *number = kMsgReceiverKeyExchangeCertInvalid;
      return nullptr;
    }
    CertContextRef added;
    if (engine.addressBookStore->AddCertificateContext(
            parsed, platform::crypt::AddDisposition::kAlways, &added)) {
      engine.lastError.Set(kMsgReceiverCertAddedToStore,
                           0);  // a notice: the receiver is now in the store
      return added;
    }
    engine.lastError.Set(kMsgReceiverCertNotAddedToStore, 0);
    return parsed;
  }
  *number = kMsgInternalError;
  return nullptr;
}

CertContextRef CertFromBase64(CCryptoContext& engine, std::u16string_view text, LONG* number,
                              DWORD role) {
  *number = 0;
  if (text.empty()) {
    *number = kMsgEmptyString;
    return nullptr;
  }
  std::vector<BYTE> der;
  try {
    // A character the ANSI code page lacks becomes its default character, which no Base64 text
    // holds: text around the armour is not read, and in the Base64 the decoder judges it.
    std::string ansi;
    *number = vardec::ToAnsiText(text, &ansi);
    if (*number == 0) *number = vardec::certs::DecodeCertBase64(ansi, &der);
  } catch (const std::bad_alloc&) {
    *number = kMsgOutOfMemory;
  }
  if (*number != 0) return nullptr;
  return CertFromDer(engine, der.data(), static_cast<DWORD>(der.size()), number, role);
}

CertContextRef LoadDefaultCert(CCryptoContext& engine, LONG* number, DWORD role, LONG index) {
  *number = 0;
  const DefaultValue* row = (role & vdCertDefault) || role == vdCertTimeStampingAuthority
                                ? DefaultFor(role & ~vdCertDefault)
                                : nullptr;
  // The defaults are read by role + vdCertDefault, and the time-stamping authority as itself.
  if (row == nullptr || role == (vdCertTimeStampingAuthority | vdCertDefault)) {
    *number = kMsgInternalError;
    return nullptr;
  }
  const std::string value = ValueName(*row, index);
  // A default found before is taken again while the hive and the store are as they were then;
  // a certificate of "MY" must still be usable (it may have expired since).
  const DWORD base = role & ~vdCertDefault;
  const CertStoreRef store =
      base == vdCertReceiverKeyExchange ? engine.addressBookStore : engine.myStore;
  if (store) {
    if (CertContextRef kept = engine.certCache->Find(value, *store)) {
      if (base == vdCertReceiverKeyExchange || IsCertUsableForRole(kept.get(), base)) return kept;
    }
  }
  const std::optional<platform::FileStamp> hive_stamp = vardec::CertCache::HiveStamp();
  const std::optional<platform::FileStamp> folder_stamp =
      store ? vardec::CertCache::FolderStamp(*store) : std::nullopt;
  platform::RegKey key;
  const std::string key_name = vardec::AnsiMessageText(kCertsKeyText);
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key_name.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
    *number = row->missing;
    return nullptr;
  }
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key.get(), value.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      size == 0) {
    *number = row->missing;
    return nullptr;
  }
  std::vector<BYTE> der;
  try {
    der.resize(size);
  } catch (const std::bad_alloc&) {
    *number = kMsgOutOfMemory;
    return nullptr;
  }
  if (RegQueryValueExA(key.get(), value.c_str(), nullptr, &type, der.data(), &size) !=
      ERROR_SUCCESS) {
    *number = row->missing;
    return nullptr;
  }
  CertContextRef cert = CertFromDer(engine, der.data(), size, number, role);
  // A receiver that had to be added to the store (or could not be) is not kept: the notice
  // belongs to every operation that meets it.
  const LONG notice = engine.lastError.GetNumber();
  if (cert && *number == 0 && store && notice != kMsgReceiverCertAddedToStore &&
      notice != kMsgReceiverCertNotAddedToStore)
    engine.certCache->Keep(value, hive_stamp, folder_stamp, cert);
  return cert;
}

LONG SaveDefaultCert(CCryptoContext& engine, const CertContextRef& cert, DWORD role, LONG index) {
  if (!cert) return kNoDefaultCertSaved;
  const DefaultValue* row = DefaultFor(role & ~vdCertDefault);
  // A create operation saves its certificate every time; a value that already holds it is left
  // alone, so repeated signing does not rewrite (and sync) the hive each time.
  const std::vector<BYTE>& der = cert->der();
  if (row != nullptr && engine.certCache->HoldsValue(ValueName(*row, index), der))
    return ERROR_SUCCESS;
  const std::optional<platform::FileStamp> hive_stamp = vardec::CertCache::HiveStamp();
  platform::RegKey key;
  const std::string key_name = vardec::AnsiMessageText(kCertsKeyText);
  const LONG opened =
      RegCreateKeyExA(HKEY_CURRENT_USER, key_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr);
  if (opened != ERROR_SUCCESS) return opened;
  if (row == nullptr) return kNoDefaultCertSaved;
  const std::string value = ValueName(*row, index);
  std::vector<BYTE> held(der.size());
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(held.size());
  if (RegQueryValueExA(key.get(), value.c_str(), nullptr, &type, held.data(), &size) ==
          ERROR_SUCCESS &&
      type == REG_BINARY && size == der.size() && held == der) {
    engine.certCache->NoteValue(value, hive_stamp, der);
    return ERROR_SUCCESS;
  }
  return RegSetValueExA(key.get(), value.c_str(), 0, REG_BINARY, der.data(),
                        static_cast<DWORD>(der.size()));
}

LONG SetDefaultCertFromPem(CCryptoContext& engine, std::u16string_view text, DWORD role,
                           LONG index) {
  LONG result = 0;
  CertContextRef cert = CertFromBase64(engine, text, &result, role);
  if (cert && SaveDefaultCert(engine, cert, role, index) != 0) {
    const DefaultValue* row = DefaultFor(role & ~vdCertDefault);
    result = row != nullptr ? row->missing : kMsgInternalError;
  }
  return Record(engine, result);
}

LONG GetDefaultCertPem(CCryptoContext& engine, std::u16string* out, DWORD role, LONG index) {
  LONG result = 0;
  CertContextRef cert = LoadDefaultCert(engine, &result, role, index);
  if (cert) {
    std::string text;
    result = vardec::certs::EncodeCertBase64(cert->der(), &text);
    if (result == 0) *out = platform::text::ToUtf16(text, CP_ACP);
  }
  return Record(engine, result);
}

LONG GetDefaultCertSenderSignaturePem(CCryptoContext& engine, std::u16string* out) {
  return GetDefaultCertPem(engine, out, vdCertSenderSignature | vdCertDefault, engine.currentSlot);
}
LONG SetDefaultCertSenderSignaturePem(CCryptoContext& engine, std::u16string_view text) {
  return SetDefaultCertFromPem(engine, text, vdCertSenderSignature | vdCertDefault,
                               engine.currentSlot);
}
LONG GetDefaultCertSenderKeyExchangePem(CCryptoContext& engine, std::u16string* out) {
  return GetDefaultCertPem(engine, out, vdCertSenderKeyExchange | vdCertDefault, 0);
}
LONG SetDefaultCertSenderKeyExchangePem(CCryptoContext& engine, std::u16string_view text) {
  return SetDefaultCertFromPem(engine, text, vdCertSenderKeyExchange | vdCertDefault, 0);
}
LONG GetDefaultCertReceiverKeyExchangePem(CCryptoContext& engine, std::u16string* out) {
  return GetDefaultCertPem(engine, out, vdCertReceiverKeyExchange | vdCertDefault,
                           engine.currentReceiver);
}
LONG SetDefaultCertReceiverKeyExchangePem(CCryptoContext& engine, std::u16string_view text) {
  return SetDefaultCertFromPem(engine, text, vdCertReceiverKeyExchange | vdCertDefault,
                               engine.currentReceiver);
}
LONG GetDefaultCertSenderAuthenticationPem(CCryptoContext& engine, std::u16string* out) {
  return GetDefaultCertPem(engine, out, vdCertSenderAuthentication | vdCertDefault,
                           engine.currentSlot);
}
LONG SetDefaultCertSenderAuthenticationPem(CCryptoContext& engine, std::u16string_view text) {
  return SetDefaultCertFromPem(engine, text, vdCertSenderAuthentication | vdCertDefault,
                               engine.currentSlot);
}

}  // namespace vardec::certs
