// A read-only parser of CMS signed data (RFC 5652 5) that keeps the byte spans the crypto module
// hashes or reads itself: encapContentInfo, certificates, crls, each SignerInfo from version to
// signature, and each unsigned attribute. Nothing here is encoded (EncodeValues gives 31).
#pragma once

#include "asn1/asn_composite.h"
#include "asn1/asn_containers.h"
#include "asn1/asn_oids.h"

// SignerInfo ::= SEQUENCE { version, sid SignerIdentifier, digestAlgorithm,
//   signedAttrs [0] IMPLICIT SET OF Attribute OPTIONAL, signatureAlgorithm,
//   signature OCTET STRING, unsignedAttrs [1] IMPLICIT SET OF Attribute OPTIONAL }
// The sid is stepped over and not kept.
class CAsnSignerInfo final : public CAsn {
 public:
  DWORD Decode(DWORD flags, DWORD tag) override;
  void Clear() {
    header.Reset();
    version.Reset();
    digestAlgorithm.Reset();
    signedAttrs.Reset();
    signatureAlgorithm.Reset();
    signature.Reset();
    unsignedAttrs.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) {
    RelocateWith(destination, header, version, digestAlgorithm, signedAttrs, signatureAlgorithm,
                 signature, unsignedAttrs);
  }
  // ContentSpan: from the first octet of version to the last of signature (the SignerInfo's
  // own tag and length excluded); false, and nothing set, when the signature is absent.
  bool ContentSpan(const BYTE** begin, DWORD* size) const;
  // UnsignedAttrsSpan: every unsigned Attribute element as encoded (the SET's contents without
  // its tag and length); false when the SignerInfo has no unsigned attributes.
  bool UnsignedAttrsSpan(const BYTE** begin, DWORD* size) const;

  CAsnLength header;
  CAsnInteger version;
  CAsnAlgorithmIdentifier digestAlgorithm;
  CAsnSet<CAsnAttribute> signedAttrs;
  CAsnAlgorithmIdentifier signatureAlgorithm;
  CAsnOctetString signature;
  CAsnSet<CAsnAttribute> unsignedAttrs;
};

// SignedData ::= SEQUENCE { version, digestAlgorithms SET OF AlgorithmIdentifier,
//   encapContentInfo, certificates [0] IMPLICIT SET OF OPTIONAL,
//   crls [1] IMPLICIT SET OF OPTIONAL, signerInfos SET OF SignerInfo }
class CAsnSignedData final : public CAsn {
 public:
  static constexpr const char* kContentTypeOid = kAsnOidSignedData;

  DWORD Decode(DWORD flags, DWORD tag) override;
  void Clear() {
    header.Reset();
    version.Reset();
    digestAlgorithms.Reset();
    encapContentInfo.Reset();
    certificates.Reset();
    crls.Reset();
    signerInfos.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) {
    RelocateWith(destination, header, version, digestAlgorithms, encapContentInfo, certificates,
                 crls, signerInfos);
  }

  CAsnLength header;
  CAsnInteger version;
  CAsnSet<CAsnAlgorithmIdentifier> digestAlgorithms;
  CAsnEncapsulatedContentInfo encapContentInfo;
  CAsnSet<CAsnBlob> certificates;
  CAsnSet<CAsnBlob> crls;
  CAsnSet<CAsnSignerInfo> signerInfos;
};

// ContentInfo ::= SEQUENCE { contentType ContentType, content [0] EXPLICIT ANY }
// T names the one content type it accepts (T::kContentTypeOid).
template <class T>
class CAsnContentInfo final : public CAsn {
 public:
  // Decode: contentType must be T's (else 32); then the [0] content. Failure resets.
  DWORD Decode(DWORD flags, DWORD tag) override {
    if (flags & 0xFF) Clear();
    const BYTE* cursor = nullptr;
    DWORD e = ReadHeader(tag ? tag : 0x30, header, &cursor, flags);
    if (!e) e = contentType.DecodeChild(*this, &cursor, flags, 0);  // 41: no content
    if (!e && !contentType.Is(T::kContentTypeOid)) e = kAsnDecodeError;
    if (!e) e = content.DecodeIn(*this, cursor, flags, 0);
    if (e) Clear();
    return e;
  }
  void Clear() {
    header.Reset();
    contentType.Reset();
    content.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) {
    RelocateWith(destination, header, contentType, content);
  }

  CAsnLength header;
  CAsnObjectIdentifier contentType;
  CAsnTag<0xA0, T> content;
};
