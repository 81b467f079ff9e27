// The checks of a received token: against the request it answers (imprint, nonce, policy, as
// encoded), then its signature, its TSA certificate and, by CfgVerifyTimeStamp, that
// certificate's chain, the validation data it carries and its ESS signing-certificate attribute.
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>

#include "crypto/cms/signed_message.h"
#include "crypto/cms/signer_verify.h"
#include "crypto/engine/algorithm_tables.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_action.h"
#include "crypto/timestamp/time_stamp.h"
#include "crypto/validation/chain_check.h"
#include "crypto/validation/signer_cert.h"
#include "crypto/validation/signing_cert_attr.h"
#include "crypto/validation/validation_data.h"
#include "platform/sys/last_error.h"

namespace {

bool SameElement(const CAsn& a, const CAsn& b) {
  return a.data && b.data && a.length == b.length && std::equal(a.data, a.data + a.length, b.data);
}

// TimeStampingCert: whether the certificate may sign tokens (RFC 3161 2.3: the extended key
// usage timeStamping).
bool TimeStampingCert(X509* cert) {
  return (X509_get_extension_flags(cert) & EXFLAG_XKUSAGE) &&
         (X509_get_extended_key_usage(cert) & XKU_TIMESTAMP);
}

std::vector<AuthAttribute> AttributesOf(const vardec::cms::SignerView& signer) {
  std::vector<AuthAttribute> out;
  for (const vardec::cms::AttributeView& a : signer.signedAttributes) {
    AuthAttribute attribute{a.oid, {}};
    for (const vardec::cms::Bytes& v : a.values) attribute.values.emplace_back(v.begin(), v.end());
    out.push_back(std::move(attribute));
  }
  return out;
}

}  // namespace

LONG CTimeStamp::CheckTokenAgainstRequest(CCryptoContext& engine, bool skip, DWORD flags,
                                          LONG* info) {
  const CAsnTSTInfo& token = TstInfo();
  if (!token.messageImprint.data) return kMsgTimeStampNotFound;
  if (!request.messageImprint.data) return kMsgInternalError;
  if (!SameElement(request.messageImprint.hashedMessage, token.messageImprint.hashedMessage) ||
      !SameElement(request.messageImprint.hashAlgorithm.algorithm,
                   token.messageImprint.hashAlgorithm.algorithm))
    return kMsgTimeStampImprintMismatch;
  // A nonce that was asked for must come back as it was; so must a policy.
  if (request.nonce.data && !SameElement(request.nonce, token.nonce))
    return kMsgTimeStampNonceMismatch;
  if (request.reqPolicy.data && !SameElement(request.reqPolicy, token.policy))
    return kMsgTimeStampPolicyMismatch;
  return VerifyTokenSignature(engine, skip, flags, info);
}

LONG CTimeStamp::VerifyTokenSignature(CCryptoContext& engine, bool skip, DWORD /*flags*/,
                                      LONG* info) {
  const std::span<const BYTE> token = Token();
  if (token.empty()) return kMsgInternalError;
  DWORD parse_error = 0;
  std::unique_ptr<vardec::cms::SignedMessage> message =
      vardec::cms::SignedMessage::Parse(token, &parse_error);
  if (!message) return kMsgDecodeFailed;
  const vardec::cms::SignerView* signer = message->Signer(0);
  if (signer == nullptr) return kMsgDecodeFailed;
  const vardec::HashAlgorithm* hash =
      signer->digestOid.empty() ? nullptr : vardec::FindHashByOid(signer->digestOid);
  tokenSignatureHashAlgorithm = hash ? hash->number : 0;
  tokenAuthAttributes.reset();
  if (!signer->signedAttributes.empty()) tokenAuthAttributes = AttributesOf(*signer);

  // The TSA's certificate, named by issuer and serial number or by key identifier (RFC 5652
  // 5.3), found as an ordinary signer's is.
  LONG lookup = 0;
  tsaCert = vardec::validation::FindSignerCert(engine, *message, 0, &lookup);
  if (!tsaCert) return lookup;

  OSSL_LIB_CTX* libctx = engine.LibraryContextWithLegacy();
  const bool verified =
      libctx != nullptr &&
      vardec::cms::VerifySigner(*message, 0, tsaCert->x509(), message->Content(), libctx) &&
      TimeStampingCert(tsaCert->x509());
  // Whatever the platform said of the signature, the caller learns that the token's signature
  // failed, not the message's (which the platform's bad-signature code would name).
  SetLastError(0);
  if (!verified) return kMsgTimeStampSignatureInvalid;

  const LONG options = engine.CfgVerifyTimeStamp;
  if (!skip) {
    if (options & (vdVerifyTimeStampWithCompleteValidationDataReferences |
                   vdVerifyTimeStampEXtendedLong)) {
      if (LONG e = vardec::validation::CollectValidationData(engine, message->parsed(), vdTimeStamp,
                                                             0, options, info))
        return e;
    }
    if (options & (vdVerifyTimeStampCertChain | vdVerifyTimeStampCertChainAndRevocation)) {
      if (LONG e = vardec::validation::CheckCertificateChain(engine, tsaCert, info, 1, 0)) return e;
    }
  }
  if (options & vdVerifyTimeStampSigningCertificate)
    return vardec::validation::CheckSigningCertificateAttr(engine, tokenAuthAttributes, tsaCert);
  return kMsgSuccess;
}
