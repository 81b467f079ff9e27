// Certificates for a role: a given certificate looked up in the role's store, the per-user
// default certificate of each role in the registry, and the DefaultCert...Pem properties.
// Roles are VdCertTypeOptions values; a returned certificate is the caller's reference.
#pragma once

#include <string>
#include <string_view>

#include "crypto/engine/engine_handles.h"
#include "platform/win_types.h"

class CCryptoContext;

namespace vardec::certs {

CertContextRef CertFromDer(CCryptoContext& engine, const BYTE* der, DWORD length, LONG* number,
                           DWORD role);
CertContextRef CertFromBase64(CCryptoContext& engine, std::u16string_view text, LONG* number,
                              DWORD role);
CertContextRef LoadDefaultCert(CCryptoContext& engine, LONG* number, DWORD role, LONG index);
// SaveDefaultCert's result for no certificate or a role without a default value: not a message
// number, the function's results being the registry's codes.
inline constexpr LONG kNoDefaultCertSaved = 1;
// SaveDefaultCert: 0, the registry's error code, or kNoDefaultCertSaved.
LONG SaveDefaultCert(CCryptoContext& engine, const CertContextRef& cert, DWORD role, LONG index);
LONG SetDefaultCertFromPem(CCryptoContext& engine, std::u16string_view text, DWORD role,
                           LONG index);
LONG GetDefaultCertPem(CCryptoContext& engine, std::u16string* out, DWORD role, LONG index);

// The DefaultCert...Pem properties, each of its role and index.
LONG GetDefaultCertSenderSignaturePem(CCryptoContext& engine, std::u16string* out);
LONG SetDefaultCertSenderSignaturePem(CCryptoContext& engine, std::u16string_view text);
LONG GetDefaultCertSenderKeyExchangePem(CCryptoContext& engine, std::u16string* out);
LONG SetDefaultCertSenderKeyExchangePem(CCryptoContext& engine, std::u16string_view text);
LONG GetDefaultCertReceiverKeyExchangePem(CCryptoContext& engine, std::u16string* out);
LONG SetDefaultCertReceiverKeyExchangePem(CCryptoContext& engine, std::u16string_view text);
LONG GetDefaultCertSenderAuthenticationPem(CCryptoContext& engine, std::u16string* out);
LONG SetDefaultCertSenderAuthenticationPem(CCryptoContext& engine, std::u16string_view text);

}  // namespace vardec::certs
