// The RFC 3161 time-stamp structures the module builds and reads itself: TimeStampReq,
// TimeStampResp, the TimeStampToken (walked only as far as its TSTInfo) and TSTInfo. Request
// extensions, the TSA name, TSTInfo extensions and the status text are never built or read.
#pragma once

#include <functional>
#include <vector>

#include "asn1/asn_composite.h"
#include "asn1/asn_oids.h"

class CAsnTimeStampReq;

// IAsnTokenSigner: the responder's two signatories (entry 0 adds no certificate to the token,
// entry 1 adds the TSA's), reached through this interface so the library signs nothing itself;
// the crypto module implements it.
class IAsnTokenSigner {
 public:
  virtual ~IAsnTokenSigner() = default;
  // SignTstInfo: *token (empty on entry) becomes the DER ContentInfo of a signedData of
  // content type id-ct-TSTInfo whose eContent is `octet_string` (a whole OCTET STRING element
  // holding the TSTInfo), with the TSA's certificate when `with_certificate`. 0 or the signing
  // side's message number.
  virtual DWORD SignTstInfo(const BYTE* octet_string, DWORD length, bool with_certificate,
                            std::vector<BYTE>* token) = 0;
};

// TSTInfo ::= SEQUENCE { version INTEGER, policy TSAPolicyId, messageImprint MessageImprint,
//   serialNumber INTEGER, genTime GeneralizedTime, accuracy Accuracy OPTIONAL,
//   ordering BOOLEAN DEFAULT FALSE, nonce INTEGER OPTIONAL,
//   tsa [0] GeneralName OPTIONAL, extensions [1] IMPLICIT Extensions OPTIONAL }   (RFC 3161 2.4.2)
class CAsnTSTInfo final : public CAsn {
 public:
  // Decode: version to genTime are required (41 after serialNumber is an error); a malformed
  // accuracy or ordering counts as absent, a malformed nonce stays empty. 0, 32, 41.
  DWORD Decode(DWORD flags, DWORD tag) override;
  // Encode (responder): version, the policy, the decoded `request`'s messageImprint copied byte
  // for byte, the serial number, genTime now and the request's nonce copied byte for byte when
  // it has one; accuracy, ordering, tsa and extensions are never written. The object owns the
  // encoding and reads it back. 0; 2, 31 (the object is then empty).
  DWORD Encode(LONG version_value, const char* policy_oid, const CAsnTimeStampReq& request,
               ULONGLONG serial);
  // CAsnTSTInfo: ordering is FALSE, its DEFAULT, until a decode reads it.
  CAsnTSTInfo() { ordering.value = false; }
  void Clear() {
    header.Reset();
    version.Reset();
    policy.Reset();
    messageImprint.Reset();
    serialNumber.Reset();
    genTime.Reset();
    accuracy.Reset();
    ordering.Reset();
    ordering.value = false;
    nonce.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }

  CAsnLength header;
  CAsnInteger version;
  CAsnObjectIdentifier policy;
  CAsnMessageImprint messageImprint;
  CAsnIntegerOctetString serialNumber;
  CAsnGeneralizedTime genTime;
  CAsnAccuracy accuracy;
  CAsnBoolean ordering;
  CAsnIntegerOctetString nonce;
};

// TimeStampToken ::= ContentInfo { id-signedData, SignedData { version, digestAlgorithms,
//   encapContentInfo { id-ct-TSTInfo, [0] EXPLICIT OCTET STRING { TSTInfo } }, ... } }
// Only the path to the TSTInfo is read; certificates, CRLs and signers are read by the
// signed-message layer when the token's signature is checked.
class CAsnTimeStampToken final : public CAsn {
 public:
  // Decode: the content type must be signed data and the inner type id-ct-TSTInfo (32 else);
  // eContent must be a primitive OCTET STRING. 0, 32, 41.
  DWORD Decode(DWORD flags, DWORD tag) override;
  // Encode (responder): the TSTInfo of CAsnTSTInfo::Encode in an OCTET STRING, signed by
  // `signer` with the TSA's certificate when `cert_req`. The object owns the token and reads it
  // back. 0, the TSTInfo encoder's number or the signer's (the object is then empty).
  DWORD Encode(LONG version_value, const char* policy_oid, const CAsnTimeStampReq& request,
               ULONGLONG serial, bool cert_req, IAsnTokenSigner& signer);
  void Clear() {
    header.Reset();
    contentType.Reset();
    eContentType.Reset();
    version.Reset();
    tstInfo.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }

  CAsnLength header;
  CAsnObjectIdentifier contentType;
  CAsnObjectIdentifier eContentType;
  CAsnInteger version;  // of the SignedData
  CAsnTSTInfo tstInfo;
};

// TimeStampReq ::= SEQUENCE { version INTEGER { v1(1) }, messageImprint MessageImprint,
//   reqPolicy TSAPolicyId OPTIONAL, nonce INTEGER OPTIONAL, certReq BOOLEAN DEFAULT FALSE,
//   extensions [0] IMPLICIT Extensions OPTIONAL }   (RFC 3161 2.4.1)
class CAsnTimeStampReq final : public CAsn {
 public:
  // Decode: version and messageImprint are required; the rest is optional (a request that ends
  // after its imprint is whole, as RFC 3161 allows). Extensions are not read. 0, 32, 41.
  DWORD Decode(DWORD flags, DWORD tag) override;
  // Encode: version, the imprint of the finished `hash`, reqPolicy when `policy` is given, a
  // fresh 16-octet nonce and certReq written even when FALSE. 0; 2, 27, 31, 42 (object empty).
  DWORD Encode(LONG version_value, IAsnHash& hash, const char* policy, bool cert_req);
  // DigestLength: the digest length in octets of the hash algorithm of a dotted OID into
  // *length; 0, or the number for an algorithm it does not know (42).
  using DigestLength = std::function<DWORD(const char* oid, DWORD* length)>;
  // Validate: the imprint's length must be the digest length `digest_length` gives for its
  // algorithm (its number, 43 another length) and a reqPolicy must equal `tsa_policy` (7007).
  DWORD Validate(const char* tsa_policy, const DigestLength& digest_length) const;
  // CAsnTimeStampReq: certReq is FALSE, its DEFAULT, until a decode reads it.
  CAsnTimeStampReq() { certReq.value = false; }
  void Clear() {
    header.Reset();
    version.Reset();
    messageImprint.Reset();
    reqPolicy.Reset();
    nonce.Reset();
    certReq.Reset();
    certReq.value = false;
  }
  void Reset() {
    Clear();
    Free();
  }

  CAsnLength header;
  CAsnInteger version;
  CAsnMessageImprint messageImprint;
  CAsnObjectIdentifier reqPolicy;
  CAsnIntegerOctetString nonce;
  CAsnBoolean certReq;
};

// TimeStampResp ::= SEQUENCE { status PKIStatusInfo, timeStampToken TimeStampToken OPTIONAL }
class CAsnTimeStampResp final : public CAsn {
 public:
  // Decode: a status above grantedWithMods (1) ends the decode with no token; a granted status
  // needs the token right after it (41 without). 0, 32, 41.
  DWORD Decode(DWORD flags, DWORD tag) override;
  // Encode (responder): the status of the message number `error` (0 granted, anything else a
  // rejection with its failInfo) and, for 0 only, the token of CAsnTimeStampToken::Encode over
  // `request`. The object owns the response and reads it back. 0 or the first encoder's number
  // (the object is then empty).
  DWORD Encode(DWORD error, LONG version_value, const char* policy_oid,
               const CAsnTimeStampReq& request, ULONGLONG serial, bool cert_req,
               IAsnTokenSigner& signer);
  // Granted: whether the status is granted or grantedWithMods.
  bool Granted() const { return status.status.data != nullptr && status.status.value <= 1; }
  void Clear() {
    header.Reset();
    status.Reset();
    timeStampToken.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }

  CAsnLength header;
  CAsnPKIStatusInfo status;
  CAsnTimeStampToken timeStampToken;
};

// The message number of a reqPolicy that is not the TSA's.
inline constexpr DWORD kAsnWrongPolicy = 7007;
