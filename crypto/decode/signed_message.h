// SignedMessage: a CMS signed message opened for verification on OpenSSL's CMS structures: its
// signers, its own certificates as a store, its content, and the check of one signer's value.
#pragma once

#include <openssl/cms.h>

#include <memory>
#include <span>

#include "crypto/engine/engine_handles.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/win_types.h"

namespace vardec::decode {

class SignedMessage {
 public:
  // Open: parses the DER of a ContentInfo holding signed data; null with CRYPT_E_BAD_ENCODE (or
  // CRYPT_E_INVALID_MSG_TYPE for another content type) as the last error.
  static std::unique_ptr<SignedMessage> Open(std::span<const BYTE> der);
  SignedMessage(const SignedMessage&) = delete;
  SignedMessage& operator=(const SignedMessage&) = delete;

  int SignerCount() const;
  // Signer: signer i (null when out of range); owned by the message.
  CMS_SignerInfo* Signer(int i) const;
  // Store: a memory store of the message's own certificates, in list order (never null).
  const CertStoreRef& Store() const { return store_; }
  // Content: the encapsulated content; false when the message carries none (detached).
  bool Content(std::span<const BYTE>* out) const;

  // VerifySigner: checks signer i's signature value over `data` with `cert`, the digest taken
  // with the signer's own digest algorithm. False with the last error set: CRYPT_E_SIGNER_NOT_FOUND
  // (no such signer or the certificate is not the signer's), CRYPT_E_UNKNOWN_ALGO,
  // CRYPT_E_AUTH_ATTR_MISSING (signed attributes without a message digest), CRYPT_E_HASH_VALUE
  // (digest differs), NTE_BAD_SIGNATURE (value does not verify).
  bool VerifySigner(int i, const CertContextRef& cert, std::span<const BYTE> data) const;

 private:
  explicit SignedMessage(platform::crypt::CmsContentInfoPtr cms);
  platform::crypt::CmsContentInfoPtr cms_;
  CertStoreRef store_;
};

// SignerDigestOid: the dotted OID of signer i's digest algorithm; empty when it cannot be read.
std::string SignerDigestOid(CMS_SignerInfo* si);

}  // namespace vardec::decode
