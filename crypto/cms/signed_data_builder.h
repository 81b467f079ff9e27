// The SignedData builder (CMS, RFC 5652 5): new messages with one SignerInfo per signer in the
// given order, and new SignerInfos added into an existing message whose other bytes stay
// exactly as they were. DER throughout; digests and signatures in the caller's library context.
#pragma once

#include <openssl/evp.h>

#include <span>
#include <string>
#include <vector>

#include "asn1/der_builder.h"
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

// AddSignersToMessage: `message` (a signedData ContentInfo) with new SignerInfos after its own,
// each digest algorithm it lacks after its own and each certificate of `certs` it lacks after
// its own; every other byte is kept. `data` is the signed data: fed as the content when
// `detached`, otherwise compared with the message's content. 0; 23 when the message cannot be
// decoded or a signature made; 24 for an attached message without content; 37 when its
// content is not `data`; 42; 2.
LONG AddSignersToMessage(std::span<const BYTE> message, std::span<const SignerInput> signers,
                         std::span<const std::vector<BYTE>* const> certs,
                         std::span<const BYTE> data, bool detached, OSSL_LIB_CTX* libctx,
                         std::vector<BYTE>* out);

}  // namespace vardec::cms
