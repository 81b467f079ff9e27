// The results of the last operation as the face hands them out: the last message in the
// configured code page, its status bits, saving it, the digest algorithm of the current
// signature and the texts of the last certificates.
#include <cstring>
#include <memory>
#include <string>

#include "asn1/asn_oids.h"
#include "crypto/certs/cert_text_results.h"
#include "crypto/com/palvex_ops.h"
#include "crypto/create_shared/engine_text.h"
#include "crypto/create_shared/file_bundle.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/own_code_pages.h"
#include "crypto/timestamp/time_stamp_results.h"
#include "crypto/validation/signing_cert_attr.h"
#include "platform/text/code_page.h"

namespace vardec::face {
namespace {

// The platform code pages of CfgCodePageNumber 1 to 5.
constexpr UINT kPlatformCodePages[] = {CP_ACP, CP_MACCP, CP_OEMCP, CP_UTF7, CP_UTF8};
// Number 9 in CfgCodePageNumber asks for the message as base64 text instead of a conversion, so
// LastMessage passes such calls to LastMessageEncoded.
constexpr LONG kBase64CodePage = 9;

// Every number is stored as the engine's last error with a second part of 0, including a success,
// and is then returned so a getter can end with `return Record(...)`.
LONG Record(LONG number) {
  Engine().lastError.Set(number, 0);
  return number;
}

// MessageAfterHeader: the last message's bytes, after the bundle header when CfgFileHeader is 1.
std::pair<const BYTE*, DWORD> MessageAfterHeader() {
  CCryptoContext& e = Engine();
  // A value of -1 means the header end has not been worked out yet. IsFileBundle is called only so
  // that the field gets filled in; its answer is dropped.
  if (e.bundleHeaderEnd == -1) vardec::IsFileBundle(e);
  DWORD skip = 0;
  if (e.CfgFileHeader == 1 && e.bundleHeaderEnd > 0) {
    skip = static_cast<DWORD>(e.bundleHeaderEnd);
    // The skip is capped so the length subtraction below cannot wrap. For example, a header end of
    // 40 on a 30-byte message skips 30 bytes and leaves an empty rest.
    if (skip > e.lastMessageLength) skip = e.lastMessageLength;
  }
  return {e.lastMessage.get() + skip, e.lastMessageLength - skip};
}

// A null buffer and a zero length both count as no message.
bool HaveMessage() {
  CCryptoContext& e = Engine();
  return e.lastMessage != nullptr && e.lastMessageLength != 0;
}

// ToBstr: a new BSTR of `text`, or 2 recorded.
LONG ToBstr(const std::u16string& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return Record(*out == nullptr ? kMsgOutOfMemory : kMsgSuccess);
}

}  // namespace

LONG LastMessageEncoded(BSTR* out) {
  *out = nullptr;
  if (!HaveMessage()) return 0;  // lastError stays as the previous call left it
  auto [bytes, length] = MessageAfterHeader();
  std::unique_ptr<char, CCryptoContext::FreeBytes> text;
  DWORD text_length = 0;
  LONG result = vardec::EncodeBase64(bytes, length, &text, &text_length);
  if (result != 0) return Record(result);
  // text_length counts the terminating null, so 5 gives 4 characters. Each base64 byte is widened
  // on its own into one UTF-16 unit.
  std::u16string wide(text.get(), text.get() + (text_length > 0 ? text_length - 1 : 0));
  return ToBstr(wide, out);
}

LONG LastMessage(BSTR* out) {
  *out = nullptr;
  // Unlike LastMessageEncoded, this path records 0 as the last error when there is no message.
  if (!HaveMessage()) return Record(0);
  const LONG code_page = Engine().CfgCodePageNumber;
  if (code_page == kBase64CodePage) return LastMessageEncoded(out);
  auto [bytes, length] = MessageAfterHeader();
  if (code_page == 0) {
    // The bytes are the UTF-16 storage of the text, every one of them: an odd length gives a
    // BSTR of that odd byte length.
    *out = SysAllocStringByteLen(reinterpret_cast<const char*>(bytes), static_cast<UINT>(length));
    return Record(*out == nullptr ? kMsgOutOfMemory : kMsgSuccess);
  }
  std::u16string text;
  if (code_page >= 1 && code_page <= 5) {
    // MultiByteToWideChar takes an int length, so a longer message is refused before the cast.
    if (length > 0x7FFFFFFF) return Record(kMsgStringConversionError);
    // Numbers 1 to 5 index the table from 0. For example, 3 selects CP_OEMCP.
    const UINT cp = kPlatformCodePages[code_page - 1];
    const char* source = reinterpret_cast<const char*>(bytes);
    // The first call only measures the result and the second call fills the sized string. A result
    // of 0 or below from either call is reported as a conversion error.
    int needed = MultiByteToWideChar(cp, 0, source, static_cast<int>(length), nullptr, 0);
    if (needed <= 0) return Record(kMsgStringConversionError);
    text.resize(static_cast<size_t>(needed));
    if (MultiByteToWideChar(cp, 0, source, static_cast<int>(length), text.data(), needed) <= 0) {
      return Record(kMsgStringConversionError);
    }
  } else if (code_page >= 6 && code_page <= 8) {
    DWORD count = 0;
    // Numbers 6 to 8 become the module's own code pages 0 to 2. The first call with a null buffer
    // gives the count. The second resize keeps only what the filling call reported.
    if (!BytesToUnicode(code_page - 6, bytes, length, nullptr, &count))
      return Record(kMsgStringConversionError);
    text.resize(count);
    if (!BytesToUnicode(code_page - 6, bytes, length, text.data(), &count))
      return Record(kMsgStringConversionError);
    text.resize(count);
  } else {
    // Any other number ends here, including negatives and anything above 9.
    return Record(kMsgStringConversionError);
  }
  return ToBstr(text, out);
}

// The bits are: 1 for content past the bundle header, 2 for text, and 4 for a bundle. For example,
// "abc" gives 1|2 = 3. The result is always 0 and the last error is cleared, even with no message,
// where the status stays 0.
LONG LastMessageStatus(SHORT* out) {
  *out = 0;
  CCryptoContext& e = Engine();
  if (HaveMessage()) {
    SHORT status = 0;
    if (vardec::IsLastMessageText(e)) status |= 2;
    if (vardec::IsFileBundle(e)) status |= 4;
    // A negative header end, such as the -1 that means not worked out, counts as no header.
    const DWORD header = e.bundleHeaderEnd > 0 ? static_cast<DWORD>(e.bundleHeaderEnd) : 0;
    if (e.lastMessageLength > header) status |= 1;
    *out = status;
  }
  e.lastError.Clear();
  return 0;
}

LONG SaveLastMessage(BSTR destination) {
  // Clearing first means a successful save leaves no earlier error behind.
  Engine().lastError.Clear();
  // A caller that reads the last error after a failed save must see why it failed.
  const LONG result = vardec::SaveMessageOrUnpackBundle(Engine(), View(destination));
  return result != kMsgSuccess ? Record(result) : result;
}

LONG LastSignatureHashAlgorithmNumber(SHORT* out) {
  CSignatureSlot& slot = Engine().CurrentSlot();
  *out = slot.hashAlgorithm;
  // An algorithm number of 0 means none is known. The 0 is still written to `out` before the
  // failure is recorded.
  return Record(slot.hashAlgorithm == 0 ? kMsgUnsupportedAlgorithm : kMsgSuccess);
}

LONG LastSignatureHashAlgorithmOID(BSTR* out) {
  std::u16string text;
  LONG result = Engine().HashOidBstrFromNumber(Engine().CurrentSlot().hashAlgorithm, &text);
  return HandOut(Record(result), text, out);
}

LONG LastSignatureHashAlgorithmStr(BSTR* out) {
  std::u16string text;
  LONG result = Engine().HashNameFromNumber(Engine().CurrentSlot().hashAlgorithm, &text);
  return HandOut(Record(result), text, out);
}

// The authenticated attributes of the current signature.
namespace {


// SigningCertificateText: reading `kind` of the current slot's ESS attribute `oid`.
LONG SigningCertificateText(const char* oid, SHORT kind, BSTR* out) {
  *out = nullptr;
  CCryptoContext& e = Engine();
  std::u16string text;
  // The callers use `kind` as follows: 1 reads the certificate hash, 2 the algorithm OID, 3 the
  // algorithm number into the SHORT, and 4 the algorithm name.
  LONG result = vardec::validation::ReadSigningCertificateAttr(e, e.CurrentSlot().authAttributes,
                                                               oid, kind, &text, nullptr);
  return HandOut(Record(result), text, out);
}

}  // namespace

LONG LastAuthAttrSigningCertificateHash(BSTR* out) {
  return SigningCertificateText(kAsnOidSigningCertificate, 1, out);
}
LONG LastAuthAttrSigningCertificateV2Hash(BSTR* out) {
  return SigningCertificateText(kAsnOidSigningCertificateV2, 1, out);
}
LONG LastAuthAttrSigningCertificateV2HashAlgorithmOID(BSTR* out) {
  return SigningCertificateText(kAsnOidSigningCertificateV2, 2, out);
}
LONG LastAuthAttrSigningCertificateV2HashAlgorithmStr(BSTR* out) {
  return SigningCertificateText(kAsnOidSigningCertificateV2, 4, out);
}

LONG LastAuthAttrSigningCertificateV2HashAlgorithmNumber(SHORT* out) {
  CCryptoContext& e = Engine();
  std::u16string unused;
  // Kind 3 writes its answer through `out`, and the text it produces is thrown away.
  return Record(vardec::validation::ReadSigningCertificateAttr(
      e, e.CurrentSlot().authAttributes, kAsnOidSigningCertificateV2, 3, &unused, out));
}

LONG LastAuthAttrSigningTime(BSTR* out) {
  *out = nullptr;
  CCryptoContext& e = Engine();
  std::u16string text;
  LONG result = vardec::validation::ReadSigningTime(e, e.CurrentSlot().authAttributes, &text);
  return HandOut(Record(result), text, out);
}

// The certificate and its role are chosen by `family`, then the text is chosen by `which`. Unlike
// the other getters, this one passes its result to HandOut without recording it.
LONG LastCertText(CertFamily family, CertText which, BSTR* out) {
  CCryptoContext& e = Engine();
  const CertContextRef* cert = nullptr;
  DWORD role = 0;
  // `none` is an empty reference for a receiver index out of range. It also holds the time-stamp
  // certificate, so `cert` stays valid until the function returns.
  CertContextRef none;
  switch (family) {
    case kSenderSignatureFamily:
      cert = &e.CurrentSlot().signingCert;
      role = kRoleSenderSignature;
      break;
    case kSenderKeyExchangeFamily:
      cert = &e.senderKeyExchangeCert;
      role = kRoleSenderKeyExchange;
      break;
    case kReceiverKeyExchangeFamily:
      role = kRoleReceiverKeyExchange;
      // A negative index or one past the list's end selects the empty reference rather than
      // reading out of bounds.
      cert = (e.currentReceiver >= 0 &&
              static_cast<size_t>(e.currentReceiver) < e.receiverCerts.size())
                 ? &e.receiverCerts[e.currentReceiver]
                 : &none;
      break;
    case kTimeStampSignatureFamily:
      none = vardec::timestamp::CurrentTsaCert(e);
      cert = &none;
      role = vdCertTimeStampSignature;
      break;
  }
  std::u16string text;
  LONG result = 0;
  switch (which) {
    case kIssuerCN:
      result = vardec::certs::GetCertIssuerCN(e, *cert, &text, role);
      break;
    case kIssuerStrSimple:
      // As the cases show, the fifth argument chooses the form: 1 simple, 2 OID, 3 X500, and 0 for
      // kStr. The last argument picks the name: 0 for the issuer, 1 for the subject.
      result = vardec::certs::GetCertNameString(e, *cert, &text, role, 1, 0);
      break;
    case kIssuerStrOID:
      result = vardec::certs::GetCertNameString(e, *cert, &text, role, 2, 0);
      break;
    case kIssuerStrX500:
      result = vardec::certs::GetCertNameString(e, *cert, &text, role, 3, 0);
      break;
    case kSubjectCN:
      result = vardec::certs::GetCertSubjectCN(e, *cert, &text, role);
      break;
    case kSubjectE:
      result = vardec::certs::GetCertEmail(e, *cert, &text, role);
      break;
    case kSubjectStrSimple:
      result = vardec::certs::GetCertNameString(e, *cert, &text, role, 1, 1);
      break;
    case kSubjectStrOID:
      result = vardec::certs::GetCertNameString(e, *cert, &text, role, 2, 1);
      break;
    case kSubjectStrX500:
      result = vardec::certs::GetCertNameString(e, *cert, &text, role, 3, 1);
      break;
    case kNotBefore:
      // 0 asks for the start of validity and 1 for its end.
      result = vardec::certs::GetCertValidityTime(e, *cert, &text, role, 0);
      break;
    case kNotAfter:
      result = vardec::certs::GetCertValidityTime(e, *cert, &text, role, 1);
      break;
    case kSN:
      result = vardec::certs::GetCertSerialHex(e, *cert, &text, role);
      break;
    case kPem:
      result = vardec::certs::GetCertBase64(e, *cert, &text, role);
      break;
    case kStr:
      result = vardec::certs::GetCertNameString(e, *cert, &text, role, 0, 1);
      break;
  }
  return HandOut(result, text, out);
}

}  // namespace vardec::face
