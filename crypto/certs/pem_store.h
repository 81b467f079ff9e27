// Certificates and CRLs between PEM or Base64 text and a store: adding blocks of text to a
// store, emptying a store of one kind, and the PEM text of a store's entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/engine/engine_handles.h"
#include "platform/win_types.h"

class CCryptoContext;

// AddBase64CertToStore: decodes one Base64 or PEM block of `length` characters (-1: up to the
// terminating zero) and adds the certificate with the add-newer rule; an equal entry already
// there is no error. 0; 3, 5, 2 from decoding; 4004 when it cannot be added.
LONG AddBase64CertToStore(const char* block, std::int64_t length, const CertStoreRef& store);
// AddBase64CrlToStore: the same for a CRL, with 4005.
LONG AddBase64CrlToStore(const char* block, std::int64_t length, const CertStoreRef& store);

// EmptyCertStore / EmptyCrlStore: deletes every certificate (CRL) of `store`; false without a
// store. The thread's last error is left as it was when every entry could be deleted.
bool EmptyCertStore(const CertStoreRef& store);
bool EmptyCrlStore(const CertStoreRef& store);

// StoreCertsPem / StoreCrlsPem: each certificate (CRL) of `store` in store order as armour
// begin line, Base64 lines of 72 characters, end line, every line ended by CR LF. 0; 2 or 4
// from the encoder (nothing handed out).
LONG StoreCertsPem(const CertStoreRef& store, std::string* text);
LONG StoreCrlsPem(const CertStoreRef& store, std::string* text);

namespace vardec::certs {

// AddPemCertsToStore / AddPemCrlsToStore: every certificate (CRL) block of the PEM or Base64
// text of `length` characters added to `store`; the engine's error record is not touched.
LONG AddPemCertsToStore(const char* text, DWORD length, const CertStoreRef& store);
LONG AddPemCrlsToStore(const char* text, DWORD length, const CertStoreRef& store);

// The CertStorePem and CrlStorePem properties on the engine's memoryStore. The puts replace the
// certificates (CRLs) of memoryStore and leave the other kind; a get without memoryStore gives 0
// and no text (nullopt).
LONG SetCertStorePem(CCryptoContext& engine, std::u16string_view text);
LONG GetCertStorePem(CCryptoContext& engine, std::optional<std::u16string>* out);
LONG SetCrlStorePem(CCryptoContext& engine, std::u16string_view text);
LONG GetCrlStorePem(CCryptoContext& engine, std::optional<std::u16string>* out);

}  // namespace vardec::certs
