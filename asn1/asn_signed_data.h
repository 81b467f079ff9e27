// A read-only parser of CMS signed data (RFC 5652 5) that keeps the byte spans the crypto module
// hashes or reads itself: encapContentInfo, certificates, crls, each SignerInfo from version to
// signature, and each unsigned attribute. Nothing here is encoded (EncodeValues gives 31).
#pragma once

#include <type_traits>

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

// CAsnEncodedMessage: an open message that hands out its current encoding as the platform's
// message does for CMSG_ENCODED_MESSAGE: asked without a buffer for the size, then into a buffer
// of that size. The crypto module implements it for the message it builds or changes.
class CAsnEncodedMessage {
 public:
  // GetEncoded: with `out` null, *size becomes the size of the encoding; otherwise the encoding
  // is copied to `out` (room for *size octets) and *size becomes its size. False when the
  // message has no encoding, or the room is too small.
  virtual bool GetEncoded(BYTE* out, DWORD* size) const = 0;

 protected:
  ~CAsnEncodedMessage() = default;
};

// ContentInfo ::= SEQUENCE { contentType ContentType, content [0] EXPLICIT ANY }
// T names the one content type it accepts (T::kContentTypeOid).
template <class T>
class CAsnContentInfo final : public CAsn {
 public:
  // DecodeFromMsg: decodes the current encoding of `message`, copied into a buffer this object
  // owns, so the message may change or close afterwards. 23 when the message gives no encoding,
  // 2 without memory, else Decode's result; any failure leaves the object reset.
  DWORD DecodeFromMsg(const CAsnEncodedMessage& message)
    requires std::is_same_v<T, CAsnSignedData>
  {
    Reset();
    DWORD size = 0;
    if (!message.GetEncoded(nullptr, &size)) return kAsnNoEncodedMessage;
    if (Allocate(size)) return kAsnNoMemory;
    DWORD got = size;
    DWORD e = message.GetEncoded(MutableData(), &got) && got == size ? kAsnOk
                                                                      : kAsnNoEncodedMessage;
    if (!e) e = Decode(0, 0);
    if (e) Reset();
    return e;
  }
  // Decode: contentType must be T's (else 32); then the [0] content. Failure resets.
  DWORD Decode(DWORD flags, DWORD tag) override {
    if (flags & 0xFF) Clear();
    const BYTE* cursor = nullptr;
    DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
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
  CAsnTag<AsnContextTag(0), T> content;
};
