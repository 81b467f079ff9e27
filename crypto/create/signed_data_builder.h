// The SignedData builder and editor of the create side (CMS, RFC 5652): new messages with one
// SignerInfo per signer in the given order, and new SignerInfos added into an existing message
// whose other bytes stay exactly as they were. Digests through CCryptHash; RSA signatures with
// EVP_PKEY_sign over our own DigestInfo, so software and token keys sign the same way.
#pragma once

#include <openssl/evp.h>

#include <span>
#include <string>
#include <vector>

#include "platform/crypt/cert_context.h"
#include "platform/win_types.h"

namespace vardec {

inline constexpr char kOidData[] = "1.2.840.113549.1.7.1";
inline constexpr char kOidSignedDataType[] = "1.2.840.113549.1.7.2";
inline constexpr char kOidTstInfo[] = "1.2.840.113549.1.9.16.1.4";
inline constexpr char kOidContentTypeAttr[] = "1.2.840.113549.1.9.3";
inline constexpr char kOidMessageDigestAttr[] = "1.2.840.113549.1.9.4";
inline constexpr char kOidSigningTimeAttr[] = "1.2.840.113549.1.9.5";
inline constexpr char kOidSigningCertificate[] = "1.2.840.113549.1.9.16.2.12";
inline constexpr char kOidSigningCertificateV2[] = "1.2.840.113549.1.9.16.2.47";
inline constexpr char kOidRsaEncryption[] = "1.2.840.113549.1.1.1";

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
// order. 0; 42 for an unknown digest, 13 when a signature cannot be made (the last error set),
// 2 for memory.
LONG BuildSignedData(std::span<const SignerInput> signers,
                     std::span<const std::vector<BYTE>* const> certs,
                     std::span<const BYTE> content, bool detached, bool tst_info,
                     std::vector<BYTE>* out);

// AddSignersToMessage: `message` (a DER signedData ContentInfo) with new SignerInfos after its
// own and each certificate of `certs` it lacks after its own; every existing SignerInfo,
// certificate, CRL and the content keep their bytes. `data` is the signed data: fed as the
// content when `detached`, otherwise compared with the message's content. 0; 23 when the
// message cannot be decoded or a signature made; 24 for an attached message without content; 37
// when its content is not `data`; 42; 2.
LONG AddSignersToMessage(std::span<const BYTE> message, std::span<const SignerInput> signers,
                         std::span<const std::vector<BYTE>* const> certs,
                         std::span<const BYTE> data, bool detached, std::vector<BYTE>* out);

}  // namespace vardec
