// Signature verification on the engine: every signer of a signed message checked with its own
// digest algorithm and certificate, its chain judged by CfgVerify, its outcome kept in its slot.
#include <openssl/cms.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "asn1/asn_signed_data.h"
#include "crypto/create/data_blob.h"
#include "crypto/create/signing_cert_lookup.h"
#include "crypto/decode/signed_message.h"
#include "crypto/decode/signer_cert.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/engine/algorithm_tables.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace {

using vardec::decode::SignedMessage;

constexpr DWORD kEncoding = 0x00010001;  // X.509 and PKCS #7 encodings

// FindBySubjectKeyId: the first certificate of `store` whose subject key identifier is `keyid`.
CertContextRef FindBySubjectKeyId(const CertStoreRef& store, const ASN1_OCTET_STRING* keyid) {
  if (!store || keyid == nullptr) return nullptr;
  for (const CertContextRef& c : store->Certificates()) {
    const ASN1_OCTET_STRING* skid = X509_get0_subject_key_id(c->x509());
    if (skid != nullptr && ASN1_OCTET_STRING_cmp(skid, keyid) == 0) return c;
  }
  return nullptr;
}

}  // namespace

SHORT CCryptoContext::GetSignatureHashNumber(const SignedMessage& message, LONG i) {
  std::string oid = vardec::decode::SignerDigestOid(message.Signer(static_cast<int>(i)));
  const vardec::HashAlgorithm* hash = oid.empty() ? nullptr : vardec::FindHashByOid(oid);
  return hash == nullptr ? 0 : hash->number;
}

namespace vardec::decode {

CertContextRef FindSignerCert(CCryptoContext& engine, const SignedMessage& message, int i,
                              LONG* number) {
  *number = 0;
  CMS_SignerInfo* si = message.Signer(i);
  ASN1_OCTET_STRING* keyid = nullptr;
  X509_NAME* issuer = nullptr;
  ASN1_INTEGER* serial = nullptr;
  if (si == nullptr || CMS_SignerInfo_get0_signer_id(si, &keyid, &issuer, &serial) != 1) {
    *number = 23;
    return nullptr;
  }
  CertContextRef cert;
  if (issuer != nullptr && serial != nullptr) {
    cert = GetSigningCertCallback(&engine, kEncoding, issuer, serial, message.Store());
  } else {
    // A signer named by its key identifier: the same stores in the same order.
    if (!engine.myStore) engine.myStore = CertStore::OpenSystem(platform::crypt::kStoreMy);
    if (!engine.addressBookStore) {
      engine.addressBookStore = CertStore::OpenSystem(platform::crypt::kStoreAddressBook);
    }
    for (const CertStoreRef& store :
         {message.Store(), engine.CurrentSlot().validationStore, engine.addressBookStore,
          engine.myStore, engine.memoryStore}) {
      if ((cert = FindBySubjectKeyId(store, keyid))) break;
    }
  }
  if (!cert) *number = 4003;
  return cert;
}

}  // namespace vardec::decode

CertContextRef CCryptoContext::GetVerifiedSignatureCert(const SignedMessage& message, LONG i,
                                                        LONG* number) {
  CertContextRef cert = vardec::decode::FindSignerCert(*this, message, static_cast<int>(i), number);
  if (!cert) return nullptr;
  std::span<const BYTE> data(lastMessage.get(), lastMessage ? lastMessageLength : 0);
  if (!message.VerifySigner(static_cast<int>(i), cert, data)) {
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
  const int signers = message.SignerCount();
  CMS_SignerInfo* last = signers > 0 ? message.Signer(signers - 1) : nullptr;
  for (size_t k = 0; k < certs.size(); ++k) {
    senderKeyExchangeCert = certs[k];
    if (last == nullptr) return 0;
    if (CMS_SignerInfo_cert_cmp(last, certs[k]->x509()) != 0) return 0;
    if (k + 1 == certs.size()) return 0;
    senderKeyExchangeCert.reset();
  }
  return 23;
}

LONG CCryptoContext::VerifySignedMessage(DWORD flags, const BYTE* bytes, DWORD length,
                                         LONG* info, bool* early_failure) {
  *info = 0;
  *early_failure = true;
  if (bytes == nullptr || length == 0) return 23;

  // Our parser judges the form first, so hostile input gets its number before any other code.
  CAsnContentInfo<CAsnSignedData> parsed;
  if (DWORD e = parsed.DecodeAt(bytes, length, 1, 0); e != 0) return static_cast<LONG>(e);
  std::unique_ptr<SignedMessage> message = SignedMessage::Open({bytes, length});
  if (!message) return 23;

  if (!(flags & vdDetached)) {
    std::span<const BYTE> content;
    if (!message->Content(&content) || content.empty()) return 24;
    FreeLastMessage();
    CDataBlob::Buffer copy = AllocateBytes(content.size());
    if (!copy) return 2;
    std::memcpy(copy.get(), content.data(), content.size());
    lastMessage.reset(copy.release());
    lastMessageLength = static_cast<DWORD>(content.size());
  }

  const LONG count = message->SignerCount();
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
    if (CfgVerify & (vdVerifySignatureWithTimeStamp | vdVerifySignatureArchival)) {
      // Signature time stamps are read by the time-stamp side; none is at hand here.
      if (!slot.signatureTimeStamp) n = 1042;
    }
    if (n == 0 && (CfgVerify & (vdVerifySignatureWithCompleteValidationDataReferences |
                                vdVerifySignatureEXtendedLong | vdVerifySignatureArchival))) {
      // Before the certificate lookup: certificate values may hold the signer's certificate.
      n = CollectValidationData(parsed, flags, i, CfgVerify, &slot_info);
    }
    if (n == 0) slot.signingCert = GetVerifiedSignatureCert(*message, i, &n);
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
