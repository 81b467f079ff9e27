// The SignedData builder (CMS, RFC 5652 5): new messages with one SignerInfo per signer in the
// given order, and new SignerInfos added into an existing message whose other bytes stay
// exactly as they were. DER throughout; digests and signatures in the caller's library context.
#pragma once

#include <openssl/evp.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "asn1/der_builder.h"
#include "crypto/cms/signed_message.h"
#include "platform/crypt/cert_context.h"
#include "platform/win_types.h"

namespace vardec::cms {

// One signature to make: the signer's certificate and key (both the caller's), the digest OID,
// the signature algorithm OID (empty: the key's own), and the signed attributes other than
// contentType and messageDigest, each a whole Attribute element.
struct SignerInput {
  const platform::crypt::CertContext* cert = nullptr;
  EVP_PKEY* key = nullptr;
  std::string digestOid;
  std::string signatureOid;
  std::vector<std::vector<BYTE>> attributes;
  // A digest of the content computed ahead (with digestOid), used when the content signed is
  // exactly the `contentSize` bytes at `contentData`.
  std::vector<BYTE> contentDigest;
  const BYTE* contentData = nullptr;
  std::size_t contentSize = 0;
};

// Attribute: SEQUENCE { oid, SET { value } } with `value` one whole element.
std::vector<BYTE> Attribute(const char* oid, std::span<const BYTE> value);
// SigningTimeValue: the UTCTime (years 1950-2049) or GeneralizedTime of a UTC FILETIME; empty
// when the time cannot be converted.
std::vector<BYTE> SigningTimeValue(const FILETIME& utc);

// BuildSignedData: the DER ContentInfo of a signedData over `content`: with `tst_info` the
// content is a whole OCTET STRING element holding a TSTInfo (its contents are digested), else
// plain data; with `detached` no content is carried. `certs` are DER certificates in their
// order. The content is written once, straight into *out. 0; 42 for an unknown digest, 13 when
// a signature cannot be made (the last error set), 6 for a malformed TSTInfo element or a
// signer without certificate, 2 for memory.
LONG BuildSignedData(std::span<const SignerInput> signers,
                     std::span<const std::vector<BYTE>* const> certs, std::span<const BYTE> content,
                     bool detached, bool tst_info, OSSL_LIB_CTX* libctx, std::vector<BYTE>* out);
// BuildSignedData: as above, the encoding handed to `sink` in pieces as it is written, the
// content straight from `content`; 20 when the sink refuses (what it took is then partial).
LONG BuildSignedData(std::span<const SignerInput> signers,
                     std::span<const std::vector<BYTE>* const> certs, std::span<const BYTE> content,
                     bool detached, bool tst_info, OSSL_LIB_CTX* libctx, const asn1::DerSink& sink);

// What AddSignersToMessage asks of the layers above it, which can check signers and add CAdES
// attributes where this layer cannot.
struct AddSignersHooks {
  using CoverFn = std::function<bool(const SignedMessage& existing, Bytes data)>;
  using CompleteFn = std::function<LONG(std::vector<BYTE>* message)>;

  // ExistingSignersCover: whether every signer of `existing` (a message without content)
  // signed `data`. Null: such a message with signers is refused.
  CoverFn existingSignersCover;
  // CompleteNewSigners: adds unsigned attributes to every signer of *message, a signedData
  // ContentInfo that is the result with only the new SignerInfos (in order), and replaces it.
  // 0 or a message number, which ends the addition. Null: nothing is added.
  CompleteFn completeNewSigners;
};

// AddSignersToMessage: `message` (a signedData ContentInfo) with new SignerInfos after its own,
// each digest algorithm it lacks after its own and each certificate of `certs` it lacks after
// its own; every other byte (what follows the ContentInfo too) is kept. `data` is the signed
// data: a message that carries content must carry exactly `data` (whatever `detached` says);
// over one without content (`detached` only) every existing signer must have signed `data`
// (hooks.existingSignersCover). The new SignerInfos get hooks.completeNewSigners' attributes.
// 0; 23 when the message cannot be decoded, a signature cannot be made, or certificates would
// be added under an existing signer's archive time stamp (which covers them); 24 for an
// attached addition to a message without content; 37 when the message's content or its
// signers are not over `data`; 42; 2; the completion's numbers.
LONG AddSignersToMessage(std::span<const BYTE> message, std::span<const SignerInput> signers,
                         std::span<const std::vector<BYTE>* const> certs,
                         std::span<const BYTE> data, bool detached, OSSL_LIB_CTX* libctx,
                         std::vector<BYTE>* out, const AddSignersHooks& hooks = {});

}  // namespace vardec::cms
