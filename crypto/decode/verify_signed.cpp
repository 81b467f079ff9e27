// Signature verification on the engine: every signer of a signed message checked with its own
// digest algorithm and certificate, its chain judged by CfgVerify, its outcome kept in its slot.
#include "crypto/decode/verify_signed.h"

#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>

#include "asn1/asn_signed_data.h"
#include "crypto/cms/signed_message.h"
#include "crypto/cms/signer_id.h"
#include "crypto/cms/signer_verify.h"
#include "crypto/create_shared/data_blob.h"
#include "crypto/create_shared/signing_cert_lookup.h"
#include "crypto/engine/algorithm_tables.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_action.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/validation/chain_check.h"
#include "crypto/validation/signer_cert.h"
#include "crypto/validation/signing_cert_attr.h"
#include "crypto/validation/time_stamp_checks.h"
#include "crypto/validation/validation_data.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace vardec::decode {

using cms::SignedMessage;
using cms::SignerView;

// The engine is unused; a negative i, a signer without a digest OID or an OID missing from the
// hash table all give 0.
SHORT GetSignatureHashNumber(CCryptoContext& /*engine*/, const SignedMessage& message, LONG i) {
  const SignerView* s = i >= 0 ? message.Signer(static_cast<size_t>(i)) : nullptr;
  const HashAlgorithm* hash =
      s == nullptr || s->digestOid.empty() ? nullptr : FindHashByOid(s->digestOid);
  return hash == nullptr ? 0 : hash->number;
}

CertContextRef GetVerifiedSignatureCert(CCryptoContext& engine, const SignedMessage& message,
                                        LONG i, LONG* number,
                                        const std::vector<cms::ContentDigest>* content_digests) {
  // When no certificate is found, FindSignerCert is what writes *number, and null goes back with
  // it.
  CertContextRef cert = validation::FindSignerCert(engine, message, static_cast<int>(i), number);
  if (!cert) return nullptr;
  // The data is lastMessage, or an empty span when it is null, so a stale lastMessageLength is
  // never read without its buffer.
  std::span<const BYTE> data(engine.lastMessage.get(),
                             engine.lastMessage ? engine.lastMessageLength : 0);
  OSSL_LIB_CTX* libctx = engine.FetchingContext();
  // The certificate is still returned on these failures, so the slot keeps it alongside the
  // failure number.
  if (libctx == nullptr) {
    SetLastError(static_cast<DWORD>(CRYPT_E_UNKNOWN_ALGO));  // never the host's context
    *number = kMsgSignatureVerifyFailed;
    return cert;
  }
  std::span<const cms::ContentDigest> known;
  if (content_digests != nullptr) known = *content_digests;
  if (!cms::VerifySigner(message, static_cast<size_t>(i), cert->x509(), data, libctx, known)) {
    *number = kMsgSignatureVerifyFailed;  // the platform's code, left behind, names the fault
    return cert;
  }
  // Clears the last error on success; RecordSignatureError builds the slot's error with
  // SetFromLastError, so a code left by the lookup would otherwise reach it.
  SetLastError(0);
  return cert;
}

bool RecordSignatureError(CCryptoContext& engine, DWORD /*flags*/, LONG number, LONG info,
                          LONG* first_number, LONG* first_info, LONG count, LONG* i) {
  // The slot reference is only used before emplace_back below, which may move the vector's
  // elements.
  CSignatureSlot& slot = engine.signatureSlots[*i];
  if (!slot.signatureError) slot.signatureError = std::make_unique<CLastError>();
  LONG m = slot.signatureError->SetFromLastError(number, info);
  // Time-stamp infos and operating-system errors keep their own info; any other failure is
  // labelled a signature failure.
  if (m != 0) {
    if (info != kMsgInfoSignatureTimeStamp && info != kMsgInfoArchiveTimeStamp &&
        m != kMsgOperatingSystemError) {
      slot.signatureError->SetInfo(kMsgInfoSignature);
    }
    // Only the first failing signer sets the returned number and info; later failures stay in
    // their own slots.
    if (*first_number == 0) {
      *first_number = m;
      *first_info = slot.signatureError->GetInfo();
    }
  }
  // Adds a slot only when another signer follows: with count 2, i goes 0 to 1 (new slot, true)
  // then 1 to 2 (false), leaving two slots; with count 0 the single slot is kept and false
  // returned.
  ++*i;
  if (*i >= count) return false;
  engine.signatureSlots.emplace_back();
  return true;
}

LONG FindSenderKeyExchangeCert(CCryptoContext& engine, const SignedMessage& message) {
  engine.ReleaseLastCerts(kRoleSenderKeyExchange, 0, -1, false);
  std::vector<CertContextRef> certs = message.Store()->Certificates();
  if (certs.empty()) return kMsgMessageHasNoCert;
  const size_t signers = message.SignerCount();
  const SignerView* last = signers > 0 ? message.Signer(signers - 1) : nullptr;
  // Picks the first certificate that does not belong to the last signer, falling back to the last
  // certificate: [signer, other] gives other in either order, and [signer] alone gives signer.
  // With no signers the first certificate is taken.
  for (size_t k = 0; k < certs.size(); ++k) {
    engine.senderKeyExchangeCert = certs[k];
    if (last == nullptr) return 0;
    if (!cms::SignerMatchesCert(*last, certs[k]->x509())) return 0;
    if (k + 1 == certs.size()) return 0;
    engine.senderKeyExchangeCert.reset();
  }
  return kMsgDecodeFailed;
}

LONG VerifySignedMessage(CCryptoContext& engine, DWORD flags, const BYTE* bytes, DWORD length,
                         LONG* info, bool* early_failure,
                         const std::vector<cms::ContentDigest>* content_digests) {
  *info = 0;
  *early_failure = true;
  if (bytes == nullptr || length == 0) return kMsgDecodeFailed;

  // Read once; hostile input gets the ASN.1 library's number before any other code runs.
  DWORD parse_error = 0;
  std::unique_ptr<SignedMessage> message = SignedMessage::Parse({bytes, length}, &parse_error);
  if (!message) return static_cast<LONG>(parse_error);

  // Detached callers must put the signed data in lastMessage before calling; attached messages
  // replace it with a copy of their content, which the engine then owns.
  if (!(flags & vdDetached)) {
    const std::span<const BYTE> content = message->Content();
    if (!message->HasContent() || content.empty()) return kMsgMessageHasNoData;
    engine.FreeLastMessage();
    CDataBlob::Buffer copy = AllocateBytes(content.size());
    if (!copy) return kMsgOutOfMemory;
    std::memcpy(copy.get(), content.data(), content.size());
    engine.lastMessage.reset(copy.release());
    engine.lastMessageLength = static_cast<DWORD>(content.size());
  }

  const LONG count = static_cast<LONG>(message->SignerCount());
  // Slot 0 exists before the loop, which always runs at least once: with no signers, the checks of
  // signer 0 fail and that failure is recorded in slot 0.
  if (engine.signatureSlots.empty()) engine.signatureSlots.emplace_back();
  LONG first_number = 0;
  LONG first_info = 0;
  LONG i = 0;
  bool more = true;
  while (more) {
    // Names the signer being checked; it goes back to 0 after the loop.
    engine.currentSlot = i;
    CSignatureSlot& slot = engine.signatureSlots[i];
    LONG n = 0;
    LONG slot_info = 0;
    // Hash number, attributes and time stamp are read for every signer, whatever CfgVerify asks.
    slot.hashAlgorithm = GetSignatureHashNumber(engine, *message, i);
    slot.authAttributes = validation::GetSignatureAuthAttrs(engine, *message, i);
    const validation::TimeStampChecks& stamps = validation::InstalledTimeStampChecks();
    slot.signatureTimeStamp = stamps.readSignatureTimeStamp
                                  ? stamps.readSignatureTimeStamp(*message, i)
                                  : OwnedTimeStamp();
    // From here each step runs only while n is still 0, in the order time stamp, validation data,
    // certificate and signature, chain, signing-certificate attribute; a failure before the lookup
    // leaves signingCert unassigned for this signer.
    if (engine.CfgVerify & (vdVerifySignatureWithTimeStamp | vdVerifySignatureArchival)) {
      // The signer's certificate is judged when the time stamp says the signature existed.
      FILETIME stamped{};
      if (!slot.signatureTimeStamp) {
        n = kMsgSignatureTimeStampMissing;
      } else if (!slot.signatureTimeStamp.GenerationTime(&stamped)) {
        n = kMsgTimeStampTimeFormat;
      } else {
        engine.validationTime = stamped;
        n = stamps.verifySignatureTimeStamp
                ? stamps.verifySignatureTimeStamp(engine, *slot.signatureTimeStamp.get(), *message,
                                                  flags, i, &slot_info)
                : kMsgInternalError;
      }
    }
    if (n == 0 &&
        (engine.CfgVerify & (vdVerifySignatureWithCompleteValidationDataReferences |
                             vdVerifySignatureEXtendedLong | vdVerifySignatureArchival))) {
      // Before the certificate lookup: certificate values may hold the signer's certificate.
      n = validation::CollectValidationData(engine, message->parsed(), flags, i, engine.CfgVerify,
                                            &slot_info);
    }
    if (n == 0) {
      slot.signingCert = GetVerifiedSignatureCert(engine, *message, i, &n, content_digests);
    }
    // The chain is judged only with a chain bit set; with CfgVerify at vdVerifySignature nothing
    // after the signature value runs.
    if (n == 0 && (engine.CfgVerify & (vdVerifyCertChain | vdVerifyCertChainAndRevocation))) {
      n = validation::CheckCertificateChain(engine, slot.signingCert, &slot_info, 0, i);
    }
    // Needs signingCert, so it must follow the lookup.
    if (n == 0 && (engine.CfgVerify & vdVerifySigningCertificate)) {
      n = validation::CheckSigningCertificateAttr(engine, slot.authAttributes, slot.signingCert);
    }
    more = RecordSignatureError(engine, flags, n, slot_info, &first_number, &first_info, count, &i);
  }
  engine.currentSlot = 0;
  *early_failure = false;
  // Its result is ignored, and it runs even when signers failed.
  FindSenderKeyExchangeCert(engine, *message);
  *info = first_info;
  // 0 only when every signer passed.
  return first_number;
}

}  // namespace vardec::decode
