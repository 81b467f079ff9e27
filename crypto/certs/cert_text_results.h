// The certificate texts handed to the module's callers: names, validity times, Base64 form,
// serial number and e-mail of a certificate, and the hex and decimal forms of numbers. Texts are
// UTF-16 made from the ANSI code page; each function returns its message number.
#pragma once

#include <openssl/types.h>

#include <string>
#include <string_view>

#include "crypto/engine/engine_handles.h"
#include "platform/win_types.h"

class CCryptoContext;

namespace vardec::certs {

// Certificate texts. `role` picks the number for an absent certificate (1: 3011, 2: 3012,
// 4: 3013, 8: 3030, other: 6); a failing getter leaves *out empty. The number is left in the
// engine's error record.
LONG GetCertIssuerCN(CCryptoContext& engine, const CertContextRef& cert, std::u16string* out,
                     DWORD role);
// IssuerCommonName: the common name of the issuer name `issuer` as GetCertIssuerCN reads it (the
// last value in the first relative name holding one, through the ANSI code page); 3021 when it
// is absent or empty, its text in *out all the same. Records nothing.
LONG IssuerCommonName(const X509_NAME* issuer, std::u16string* out);
LONG GetCertSubjectCN(CCryptoContext& engine, const CertContextRef& cert, std::u16string* out,
                      DWORD role);
// GetCertValidityTime: NotBefore (which 0) or NotAfter (1) in local time.
LONG GetCertValidityTime(CCryptoContext& engine, const CertContextRef& cert, std::u16string* out,
                         DWORD role, int which);
LONG GetCertBase64(CCryptoContext& engine, const CertContextRef& cert, std::u16string* out,
                   DWORD role);
LONG GetCertSerialHex(CCryptoContext& engine, const CertContextRef& cert, std::u16string* out,
                      DWORD role);
// GetCertNameString: kind 1 simple, 2 OID, 3 X.500 form of the subject (subject 1) or issuer
// name; another kind gives the identification string.
LONG GetCertNameString(CCryptoContext& engine, const CertContextRef& cert, std::u16string* out,
                       DWORD role, int kind, int subject);
LONG GetCertEmail(CCryptoContext& engine, const CertContextRef& cert, std::u16string* out,
                  DWORD role);
// HexToDec: a hex number as decimal text; every character that is no hex digit (a character
// the ANSI code page lacks among them) is dropped. 0; 30 for an empty text; 1 or 2 when it
// cannot be converted or memory runs out. The result is the engine's last error.
LONG HexToDec(CCryptoContext& engine, std::u16string_view hex, std::u16string* out);
// BytesToHexText: `length` bytes as hex text by BytesToHex `flags`. 0; 6 when *text is not
// empty on entry; 7 when the conversion fails; 2 for memory. Nothing is handed out on failure;
// the engine's error record is not touched.
LONG BytesToHexText(const BYTE* data, DWORD length, std::string* text, DWORD flags);

}  // namespace vardec::certs
