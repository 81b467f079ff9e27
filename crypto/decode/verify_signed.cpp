// Signature verification on the engine: every signer of a signed message checked with its own
// digest algorithm and certificate, its chain judged by CfgVerify, its outcome kept in its slot.
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>

#include "asn1/asn_signed_data.h"
#include "crypto/cms/signed_message.h"
#include "crypto/cms/signer_id.h"
#include "crypto/cms/signer_verify.h"
#include "crypto/create_shared/data_blob.h"
#include "crypto/create_shared/signing_cert_lookup.h"
#include "crypto/decode/signer_cert.h"
#include "crypto/decode/time_stamp_checks.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/engine/algorithm_tables.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_action.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace {

using vardec::cms::SignedMessage;
using vardec::cms::SignerView;

constexpr DWORD kEncoding = 0x00010001;  // X.509 and PKCS #7 encodings

// FindBySubjectKeyId: the first certificate of `store` that signer `s` names by its subject
// key identifier.
CertContextRef FindBySubjectKeyId(const CertStoreRef& store, const SignerView& s) {
  if (!store) return nullptr;
  for (const CertContextRef& c : store->Certificates()) {
    if (vardec::cms::SignerMatchesCert(s, c->x509())) return c;
  }
  return nullptr;
}

}  // namespace

SHORT CCryptoContext::GetSignatureHashNumber(const SignedMessage& message, LONG i) {
  const SignerView* s = i >= 0 ? message.Signer(static_cast<size_t>(i)) : nullptr;
  const vardec::HashAlgorithm* hash =
      s == nullptr || s->digestOid.empty() ? nullptr : vardec::FindHashByOid(s->digestOid);
  return hash == nullptr ? 0 : hash->number;
}

namespace vardec::decode {

CertContextRef FindSignerCert(CCryptoContext& engine, const SignedMessage& message, int i,
                              LONG* number) {
  *number = 0;
  const SignerView* s = i >= 0 ? message.Signer(static_cast<size_t>(i)) : nullptr;
  if (s == nullptr || s->sidKind == vardec::cms::SidKind::kNone) {
    *number = 23;
    return nullptr;
  }
  CertContextRef cert;
  if (s->sidKind == vardec::cms::SidKind::kIssuerAndSerial) {
    platform::crypt::X509NamePtr issuer = vardec::cms::IssuerNameOf(*s);
    platform::crypt::Asn1IntegerPtr serial = vardec::cms::SerialNumberOf(*s);
    if (!issuer || !serial) {
      *number = 23;
      return nullptr;
    }
    cert = GetSigningCertCallback(&engine, kEncoding, issuer.get(), serial.get(), message.Store());
  } else {
    // A signer named by its key identifier: the same stores in the same order.
    if (!engine.myStore) engine.myStore = CertStore::OpenSystem(platform::crypt::kStoreMy);
    if (!engine.addressBookStore) {
      engine.addressBookStore = CertStore::OpenSystem(platform::crypt::kStoreAddressBook);
    }
    for (const CertStoreRef& store :
         {message.Store(), engine.CurrentSlot().validationStore, engine.addressBookStore,
          engine.myStore, engine.memoryStore}) {
      if ((cert = FindBySubjectKeyId(store, *s))) break;
    }
  }
  if (!cert) *number = 4003;
  return cert;
}

}  // namespace vardec::decode

CertContextRef CCryptoContext::GetVerifiedSignatureCert(
    const SignedMessage& message, LONG i, LONG* number,
    const std::vector<vardec::cms::ContentDigest>* content_digests) {
  CertContextRef cert = vardec::decode::FindSignerCert(*this, message, static_cast<int>(i), number);
  if (!cert) return nullptr;
  std::span<const BYTE> data(lastMessage.get(), lastMessage ? lastMessageLength : 0);
  OSSL_LIB_CTX* libctx = FetchingContext();
  if (libctx == nullptr) {
    SetLastError(static_cast<DWORD>(CRYPT_E_UNKNOWN_ALGO));  // never the host's context
    *number = 1000;
    return cert;
  }
  std::span<const vardec::cms::ContentDigest> known;
  if (content_digests != nullptr) known = *content_digests;
  if (!vardec::cms::VerifySigner(message, static_cast<size_t>(i), cert->x509(), data, libctx,
                                 known)) {
    *number = 1000;  // the platform's code, left behind, names the fault
    return cert;
  }
  SetLastError(0);
  return cert;
}

bool CCryptoContext::RecordSignatureError(DWORD flags, LONG number, LONG info, LONG* first_number,
                                          LONG* first_info, LONG count, LONG* i) {
  (void)flags;
  CSignatureSlot& slot = signatureSlots[*i];
  if (!slot.signatureError) slot.signatureError = std::make_unique<CLastError>();
  LONG m = slot.signatureError->SetFromLastError(number, info);
  if (m != 0) {
    if (info != 1512 && info != 1513 && m != 28) slot.signatureError->SetInfo(1511);
    if (*first_number == 0) {
      *first_number = m;
      *first_info = slot.signatureError->GetInfo();
    }
  }
  ++*i;
  if (*i >= count) return false;
  signatureSlots.emplace_back();
  return true;
}

LONG CCryptoContext::FindSenderKeyExchangeCert(const SignedMessage& message) {
  ReleaseLastCerts(kRoleSenderKeyExchange, 0, -1, false);
  std::vector<CertContextRef> certs = message.Store()->Certificates();
  if (certs.empty()) return 3023;
  const size_t signers = message.SignerCount();
  const SignerView* last = signers > 0 ? message.Signer(signers - 1) : nullptr;
  for (size_t k = 0; k < certs.size(); ++k) {
    senderKeyExchangeCert = certs[k];
    if (last == nullptr) return 0;
    if (!vardec::cms::SignerMatchesCert(*last, certs[k]->x509())) return 0;
    if (k + 1 == certs.size()) return 0;
    senderKeyExchangeCert.reset();
  }
  return 23;
}

LONG CCryptoContext::VerifySignedMessage(
    DWORD flags, const BYTE* bytes, DWORD length, LONG* info, bool* early_failure,
    const std::vector<vardec::cms::ContentDigest>* content_digests) {
  *info = 0;
  *early_failure = true;
  if (bytes == nullptr || length == 0) return 23;

  // Read once; hostile input gets the ASN.1 library's number before any other code runs.
  DWORD parse_error = 0;
  std::unique_ptr<SignedMessage> message = SignedMessage::Parse({bytes, length}, &parse_error);
  if (!message) return static_cast<LONG>(parse_error);

  if (!(flags & vdDetached)) {
    const std::span<const BYTE> content = message->Content();
    if (!message->HasContent() || content.empty()) return 24;
    FreeLastMessage();
    CDataBlob::Buffer copy = AllocateBytes(content.size());
    if (!copy) return 2;
    std::memcpy(copy.get(), content.data(), content.size());
    lastMessage.reset(copy.release());
    lastMessageLength = static_cast<DWORD>(content.size());
  }

  const LONG count = static_cast<LONG>(message->SignerCount());
  if (signatureSlots.empty()) signatureSlots.emplace_back();
  LONG first_number = 0;
  LONG first_info = 0;
  LONG i = 0;
  bool more = true;
  while (more) {
    currentSlot = i;
    CSignatureSlot& slot = signatureSlots[i];
    LONG n = 0;
    LONG slot_info = 0;
    slot.hashAlgorithm = GetSignatureHashNumber(*message, i);
    slot.authAttributes = GetSignatureAuthAttrs(*message, i);
    const vardec::decode::TimeStampChecks& stamps = vardec::decode::InstalledTimeStampChecks();
    slot.signatureTimeStamp = stamps.readSignatureTimeStamp
                                  ? stamps.readSignatureTimeStamp(*message, i)
                                  : OwnedTimeStamp();
    if (CfgVerify & (vdVerifySignatureWithTimeStamp | vdVerifySignatureArchival)) {
      // The signer's certificate is judged when the time stamp says the signature existed.
      FILETIME stamped{};
      if (!slot.signatureTimeStamp) {
        n = kMsgSignatureTimeStampMissing;
      } else if (!slot.signatureTimeStamp.GenerationTime(&stamped)) {
        n = kMsgTimeStampTimeFormat;
      } else {
        validationTime = stamped;
        n = stamps.verifySignatureTimeStamp
                ? stamps.verifySignatureTimeStamp(*this, *slot.signatureTimeStamp.get(), *message,
                                                  flags, i, &slot_info)
                : kMsgInternalError;
      }
    }
    if (n == 0 && (CfgVerify & (vdVerifySignatureWithCompleteValidationDataReferences |
                                vdVerifySignatureEXtendedLong | vdVerifySignatureArchival))) {
      // Before the certificate lookup: certificate values may hold the signer's certificate.
      n = CollectValidationData(message->parsed(), flags, i, CfgVerify, &slot_info);
    }
    if (n == 0) slot.signingCert = GetVerifiedSignatureCert(*message, i, &n, content_digests);
    if (n == 0 && (CfgVerify & (vdVerifyCertChain | vdVerifyCertChainAndRevocation))) {
      n = CheckCertificateChain(slot.signingCert, &slot_info, 0, i);
    }
    if (n == 0 && (CfgVerify & vdVerifySigningCertificate)) {
      n = CheckSigningCertificateAttr(slot.authAttributes, slot.signingCert);
    }
    more = RecordSignatureError(flags, n, slot_info, &first_number, &first_info, count, &i);
  }
  currentSlot = 0;
  *early_failure = false;
  FindSenderKeyExchangeCert(*message);
  *info = first_info;
  return first_number;
}
