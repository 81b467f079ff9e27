// The information queries about a signed message, one function each: its content, the counts of
// certificates and signers, and a signer's value, algorithms, certificate, serial number and
// issuer, all read from the one parsed message (the SignerInfo itself, no verification).
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "crypto/certs/cert_text_results.h"
#include "crypto/cms/signed_message.h"
#include "crypto/cms/signer_id.h"
#include "crypto/create_shared/engine_text.h"
#include "crypto/decode/decode_core.h"
#include "crypto/decode/verify_signed.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/validation/signer_cert.h"
#include "platform/com/bstr.h"
#include "platform/crypt/name_string.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace {

using vardec::DecodeStep;
using vardec::cms::SignedMessage;
using vardec::cms::SignerView;

// HexText: upper-case hex without separators.
std::string HexText(std::span<const BYTE> octets) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (BYTE b : octets) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0xF]);
  }
  return hex;
}

// NoSigner: the number of a query about a signer the message does not have, with the platform's
// index error behind it.
LONG NoSigner() {
  SetLastError(static_cast<DWORD>(CRYPT_E_INVALID_INDEX));
  return kMsgDecodeFailed;
}

// Content: the message's content becomes lastMessage (a file result with vdFile).
LONG Content(CCryptoContext& engine, DecodeStep& step, const SignedMessage& message,
             const SignerView*) {
  const std::span<const BYTE> content = message.Content();
  if (!message.HasContent() || content.empty()) return kMsgMessageHasNoData;
  CDataBlob::Buffer copy = AllocateBytes(content.size());
  if (!copy) return kMsgOutOfMemory;
  std::memcpy(copy.get(), content.data(), content.size());
  engine.lastMessage.reset(copy.release());
  engine.lastMessageLength = static_cast<DWORD>(content.size());
  step.file_result = true;
  return 0;
}

LONG CertCount(CCryptoContext&, DecodeStep& step, const SignedMessage& message,
               const SignerView*) {
  if (step.number_result != nullptr) {
    *step.number_result = static_cast<INT>(message.Store()->Certificates().size());
  }
  return 0;
}

LONG SignerCount(CCryptoContext&, DecodeStep& step, const SignedMessage& message,
                 const SignerView*) {
  if (step.number_result != nullptr) *step.number_result = static_cast<INT>(message.SignerCount());
  return 0;
}

// SignatureValue: the signature value as the module's Base64 text.
LONG SignatureValue(CCryptoContext& engine, DecodeStep& step, const SignedMessage&,
                    const SignerView* signer) {
  if (signer == nullptr) return NoSigner();
  std::unique_ptr<char, CCryptoContext::FreeBytes> text;
  DWORD text_length = 0;
  const LONG e = vardec::EncodeBase64(
      signer->signature.data(), static_cast<DWORD>(signer->signature.size()), &text, &text_length);
  if (e == 0) {
    step.PutAsciiText(std::string_view(text.get(), text_length ? text_length - 1 : 0));
  }
  return e;
}

LONG OidAnswer(DecodeStep& step, const std::string& oid) {
  if (oid.empty()) return kMsgDecodeFailed;
  step.PutAsciiText(oid);
  return 0;
}

LONG DigestAlgorithm(CCryptoContext&, DecodeStep& step, const SignedMessage&,
                     const SignerView* signer) {
  return signer == nullptr ? NoSigner() : OidAnswer(step, signer->digestOid);
}

LONG SignatureAlgorithm(CCryptoContext&, DecodeStep& step, const SignedMessage&,
                        const SignerView* signer) {
  return signer == nullptr ? NoSigner() : OidAnswer(step, signer->signatureOid);
}

// SignerCert: the signer's certificate becomes the current slot's signingCert.
LONG SignerCert(CCryptoContext& engine, DecodeStep& step, const SignedMessage& message,
                const SignerView* signer) {
  if (signer == nullptr) return NoSigner();
  LONG number = 0;
  engine.CurrentSlot().signingCert =
      vardec::validation::FindSignerCert(engine, message, static_cast<int>(step.index), &number);
  return number;
}

LONG SenderKeyExchangeCert(CCryptoContext& engine, DecodeStep&, const SignedMessage& message,
                           const SignerView*) {
  return vardec::decode::FindSenderKeyExchangeCert(engine, message);
}

// SerialNumber: the content octets of the sid's serial number INTEGER as hex.
LONG SerialNumber(CCryptoContext&, DecodeStep& step, const SignedMessage&,
                  const SignerView* signer) {
  if (signer == nullptr) return NoSigner();
  // A signer named by its key identifier has no serial number.
  if (signer->sidKind != vardec::cms::SidKind::kIssuerAndSerial) return kMsgDecodeFailed;
  step.PutAsciiText(HexText(signer->serialContent));
  return 0;
}

LONG IssuerCommonName(CCryptoContext&, DecodeStep& step, const SignedMessage&,
                      const SignerView* signer) {
  if (signer == nullptr) return NoSigner();
  const platform::crypt::X509NamePtr issuer = vardec::cms::IssuerNameOf(*signer);
  if (!issuer) return kMsgCertIssuerUnknown;
  // The same rule and conversion as the issuer CN of the last signing certificate.
  std::u16string cn;
  if (const LONG e = vardec::certs::IssuerCommonName(issuer.get(), &cn)) return e;
  step.PutText(cn);
  return 0;
}

// IssuerString: the issuer name rendered in `form`.
LONG IssuerString(DecodeStep& step, const SignerView* signer, DWORD form) {
  if (signer == nullptr) return NoSigner();
  const platform::crypt::X509NamePtr issuer = vardec::cms::IssuerNameOf(*signer);
  std::optional<std::u16string> text =
      issuer ? platform::crypt::NameToString(issuer.get(), form) : std::nullopt;
  if (!text) return kMsgCertIssuerUnknown;
  step.PutText(*text);
  return 0;
}

LONG IssuerSimple(CCryptoContext&, DecodeStep& step, const SignedMessage&,
                  const SignerView* signer) {
  return IssuerString(step, signer, platform::crypt::CERT_SIMPLE_NAME_STR);
}

LONG IssuerOid(CCryptoContext&, DecodeStep& step, const SignedMessage&,
               const SignerView* signer) {
  return IssuerString(step, signer, platform::crypt::CERT_OID_NAME_STR);
}

LONG IssuerX500(CCryptoContext&, DecodeStep& step, const SignedMessage&,
                const SignerView* signer) {
  return IssuerString(step, signer, platform::crypt::CERT_X500_NAME_STR);
}

}  // namespace

namespace vardec {

HandlerRegistry<SignerQuery>& SignerQueries() {
  static HandlerRegistry<SignerQuery> table = [] {
    HandlerRegistry<SignerQuery> t;
    t.Add(0, &Content);
    t.Add(vdCertCount, &CertCount);
    t.Add(vdSenderSignatureCount, &SignerCount);
    t.Add(vdSenderSignature, &SignatureValue);
    t.Add(vdSenderSignatureHashAlgorithm, &DigestAlgorithm);
    t.Add(vdSenderSignatureHashEncryptionAlgorithm, &SignatureAlgorithm);
    t.Add(vdSenderSignatureCert, &SignerCert);
    t.Add(vdSenderKeyExchangeCert, &SenderKeyExchangeCert);
    t.Add(vdSenderSignatureCertSN, &SerialNumber);
    t.Add(vdSenderSignatureCertIssuerCN, &IssuerCommonName);
    t.Add(vdSenderSignatureCertIssuerStrSimple, &IssuerSimple);
    t.Add(vdSenderSignatureCertIssuerStrOID, &IssuerOid);
    t.Add(vdSenderSignatureCertIssuerStrX500, &IssuerX500);
    return t;
  }();
  return table;
}

}  // namespace vardec
