// The engine operations behind the entries of the member table, one per entry, with the
// parameters of the exported functions; and the helpers they share to hand texts out as BSTRs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/win_types.h"

namespace vardec::face {

// Each operation returns its message number (0 = success), left in the engine's lastError; the
// value getters of rule 1 return the value itself.
#define VD_ENTRY(kind, disp, entry, id, rule, exp, com, eng, ...) LONG entry eng;
#include "crypto/com/palvex_members.inc"
#undef VD_ENTRY

// View: the text of a BSTR (empty for null).
std::u16string_view View(BSTR text);
// OptView: the text of a BSTR, nullopt for null.
std::optional<std::u16string_view> OptView(BSTR text);
// HandOut: with result 0 a new BSTR of `text` in *out (2, recorded, when it cannot be made);
// otherwise *out is null. Returns the final number.
LONG HandOut(LONG result, const std::u16string& text, BSTR* out);
// HandOutAlways: a new BSTR of `text` in *out whatever the number (null when it cannot be made).
void HandOutAlways(const std::u16string& text, BSTR* out);
// HandOutOpt: as HandOut; a missing text gives a null BSTR with the number unchanged.
LONG HandOutOpt(LONG result, const std::optional<std::u16string>& text, BSTR* out);
// FailedByException: records and returns `number` for an operation ended by an exception.
LONG FailedByException(LONG number) noexcept;
// RefuseNull: records and returns 6 for a null out-pointer passed to an exported function.
LONG RefuseNull();

// The certificate families of the LastCert... getters and their fourteen texts.
enum CertFamily {
  kSenderSignatureFamily,
  kSenderKeyExchangeFamily,
  kReceiverKeyExchangeFamily,
  kTimeStampSignatureFamily,  // the current time stamp's TSA certificate
};
enum CertText {
  kIssuerCN,
  kIssuerStrSimple,
  kIssuerStrOID,
  kIssuerStrX500,
  kSubjectCN,
  kSubjectE,
  kSubjectStrSimple,
  kSubjectStrOID,
  kSubjectStrX500,
  kNotBefore,
  kNotAfter,
  kSN,
  kPem,
  kStr
};
// LastCertText: text `which` of the family's certificate into *out (null on failure).
LONG LastCertText(CertFamily family, CertText which, BSTR* out);

// Results of the last operation (defined in results.cpp).
LONG LastMessage(BSTR* out);
LONG LastMessageEncoded(BSTR* out);
LONG LastMessageStatus(SHORT* out);
LONG SaveLastMessage(BSTR destination);
// ShowDefaultOptions: the options dialog; 0 on OK (the two settings stored), 12 when it ended
// otherwise, 6 with ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION when it could not be shown.
LONG ShowDefaultOptions();
// FileNameDialog: the file dialog; 0 with the chosen paths joined by "|" in *out, 12 for cancel,
// 6 when a name holds "|", 6 with ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION when no dialog could
// be shown.
LONG FileNameDialog(BSTR folder, BSTR file, BSTR title, BSTR filter, LONG flags, BSTR* out);
LONG LastSignatureHashAlgorithmNumber(SHORT* out);
LONG LastSignatureHashAlgorithmOID(BSTR* out);
LONG LastSignatureHashAlgorithmStr(BSTR* out);
LONG LastAuthAttrSigningTime(BSTR* out);
LONG LastAuthAttrSigningCertificateHash(BSTR* out);
LONG LastAuthAttrSigningCertificateV2Hash(BSTR* out);
LONG LastAuthAttrSigningCertificateV2HashAlgorithmOID(BSTR* out);
LONG LastAuthAttrSigningCertificateV2HashAlgorithmNumber(SHORT* out);
LONG LastAuthAttrSigningCertificateV2HashAlgorithmStr(BSTR* out);

// DecodeOperation: the decode core with the worker arguments of the operation table.
LONG DecodeOperation(DWORD flags, BSTR input, BSTR destination, BSTR data, LONG index,
                     BSTR* text_out, INT* number_out);

}  // namespace vardec::face

extern "C" HRESULT DllUnregisterServer();
