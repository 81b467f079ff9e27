// Choosing and showing certificates: the selection and view dialogs, the defaults chosen by the
// user, the Show... members, the lookup by issuer and serial number and the LastCert...Pem
// puts. Roles are VdCertTypeOptions values; each function returns its message number.
#pragma once

#include <string_view>

#include "crypto/engine/engine_handles.h"
#include "platform/win_types.h"

// Declares the engine's certificate choosing and viewing calls: a dialog that lets the user pick a
// certificate from a store and keep it as a role's default, viewers for a certificate given as a
// context, DER bytes or Base64 text, and calls that set the engine's last certificate of a role,
// found by issuer and serial number or read from PEM text. Every function takes the CCryptoContext
// it reads settings from and stores results in. Each LONG result is a message number, with 0 for
// success, and the tests find the same number left in LastErrorNumber afterwards.
class CCryptoContext;

namespace vardec::certs {

// Selection and viewing.
bool SelectCertificateDlg(CCryptoContext& engine, const CertStoreRef& store, CertContextRef* out,
                          DWORD role, LONG index);
LONG ChooseDefaultCert(CCryptoContext& engine, DWORD role, LONG index);
LONG ViewCertificateDlg(CCryptoContext& engine, const CertContextRef& cert, DWORD role, LONG index);
LONG ViewCertificateDer(CCryptoContext& engine, const BYTE* der, DWORD length, DWORD role);
LONG ViewCertificateBase64(CCryptoContext& engine, std::u16string_view text, DWORD role);
LONG ViewDefaultCert(CCryptoContext& engine, DWORD role, LONG index);
LONG ShowDefaultCert(CCryptoContext& engine, DWORD role, LONG index);
LONG ShowLastCert(CCryptoContext& engine, const CertContextRef& cert, DWORD role, LONG index);
// The serial may be typed as hex digits with spaces, colons or a 0x prefix; an empty issuer or
// serial gives 30.
LONG FindCertByIssuerAndSN(CCryptoContext& engine, std::u16string_view issuer,
                           std::u16string_view serial, DWORD role);

// The interface members of each role.
LONG SetDefaultCertSenderSignature(CCryptoContext& engine);
// The SetDefault... members give 3025 when the dialog is cancelled or cannot be shown, and 3024
// when the answer names no offered certificate.
LONG SetDefaultCertSenderKeyExchange(CCryptoContext& engine);
LONG SetDefaultCertReceiverKeyExchange(CCryptoContext& engine);
LONG SetDefaultCertSenderAuthentication(CCryptoContext& engine);
LONG SetAuthenticationCert(CCryptoContext& engine);
LONG SetCertTsa(CCryptoContext& engine);
// Empty text gives 30, text holding no certificate 1028, and a certificate with no dialog support
// 9.
LONG ShowCertPem(CCryptoContext& engine, std::u16string_view text);
LONG ShowDefaultCertSenderSignature(CCryptoContext& engine);
LONG ShowDefaultCertSenderKeyExchange(CCryptoContext& engine);
LONG ShowDefaultCertReceiverKeyExchange(CCryptoContext& engine);
LONG ShowDefaultCertSenderAuthentication(CCryptoContext& engine);
LONG ShowCertTsa(CCryptoContext& engine);
LONG ShowLastCertSenderSignature(CCryptoContext& engine);
LONG ShowLastCertSenderKeyExchange(CCryptoContext& engine);
LONG ShowLastCertReceiverKeyExchange(CCryptoContext& engine);
LONG ShowLastCertTimeStampSignature(CCryptoContext& engine);
LONG SetLastCertSenderSignatureForIssuerAndSN(CCryptoContext& engine, std::u16string_view issuer,
                                              std::u16string_view serial);
LONG SetLastCertSenderKeyExchangeForIssuerAndSN(CCryptoContext& engine, std::u16string_view issuer,
                                                std::u16string_view serial);
LONG SetLastCertReceiverKeyExchangeForIssuerAndSN(CCryptoContext& engine,
                                                  std::u16string_view issuer,
                                                  std::u16string_view serial);
// Empty text gives 30 and leaves the slot's signing certificate empty.
LONG SetLastCertSenderSignaturePem(CCryptoContext& engine, std::u16string_view text);
LONG SetLastCertSenderKeyExchangePem(CCryptoContext& engine, std::u16string_view text);
LONG SetLastCertReceiverKeyExchangePem(CCryptoContext& engine, std::u16string_view text);

}  // namespace vardec::certs
