// Composite types several structures share: AlgorithmIdentifier, Attribute, Accuracy,
// MessageImprint, PKIFreeText, PKIStatusInfo and EncapsulatedContentInfo.
#pragma once

#include "asn1/asn.h"
#include "asn1/asn_containers.h"
#include "asn1/asn_hash.h"
#include "asn1/asn_octet_string.h"
#include "asn1/asn_oid.h"
#include "asn1/asn_primitive.h"

// AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL }
class CAsnAlgorithmIdentifier final : public CAsn {
 public:
  // Decode: reads `algorithm`; the parameters are not read (the extent is the header's).
  DWORD Decode(DWORD flags, DWORD tag) override;
  // Encode: 30 L, the OBJECT IDENTIFIER, NULL parameters 05 00. 31 bad text, 2 no memory.
  DWORD Encode(const char* oid);
  // EncodeFromHash: Encode of the OID of a finished hash's algorithm; 42 when it has none.
  DWORD EncodeFromHash(IAsnHash& hash);
  void Clear() {
    header.Reset();
    algorithm.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) { RelocateWith(destination, header, algorithm); }

  CAsnLength header;
  CAsnObjectIdentifier algorithm;
};

// Attribute ::= SEQUENCE { attrType OBJECT IDENTIFIER, attrValues SET OF ANY }
class CAsnAttribute final : public CAsn {
 public:
  DWORD Decode(DWORD flags, DWORD tag) override;
  void Clear() {
    header.Reset();
    type.Reset();
    values.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) { RelocateWith(destination, header, type, values); }

  CAsnLength header;
  CAsnObjectIdentifier type;
  CAsnSet<CAsnBlob> values;
};

// Accuracy ::= SEQUENCE { seconds INTEGER OPTIONAL, millis [0] INTEGER OPTIONAL,
//                         micros [1] INTEGER OPTIONAL }   (RFC 3161 2.4.2)
class CAsnAccuracy final : public CAsn {
 public:
  // Decode: once the header is read it succeeds; absent members stay 0.
  DWORD Decode(DWORD flags, DWORD tag) override;
  void Clear() {
    header.Reset();
    seconds.Reset();
    millis.Reset();
    micros.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) {
    RelocateWith(destination, header, seconds, millis, micros);
  }

  CAsnLength header;
  CAsnInteger seconds;
  CAsnInteger millis;
  CAsnInteger micros;
};

// MessageImprint ::= SEQUENCE { hashAlgorithm AlgorithmIdentifier, hashedMessage OCTET STRING }
class CAsnMessageImprint final : public CAsn {
 public:
  DWORD Decode(DWORD flags, DWORD tag) override;
  // Encode: from a finished hash: its algorithm (NULL parameters) and its value. 42, 2.
  DWORD Encode(IAsnHash& hash);
  void Clear() {
    header.Reset();
    hashAlgorithm.Reset();
    hashedMessage.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) {
    RelocateWith(destination, header, hashAlgorithm, hashedMessage);
  }

  CAsnLength header;
  CAsnAlgorithmIdentifier hashAlgorithm;
  CAsnOctetString hashedMessage;
};

// PKIFreeText ::= SEQUENCE OF UTF8String (its strings are not read)
class CAsnPKIFreeText final : public CAsn {
 public:
  DWORD Decode(DWORD flags, DWORD tag) override;
  void Clear() { header.Reset(); }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) { RelocateWith(destination, header); }

  CAsnLength header;
};

// PKIStatusInfo ::= SEQUENCE { status PKIStatus, statusString PKIFreeText OPTIONAL,
//                              failInfo PKIFailureInfo OPTIONAL }   (RFC 3161 2.4.2)
class CAsnPKIStatusInfo final : public CAsn {
 public:
  // Decode: a negative status is 32; an absent or malformed failInfo stays empty.
  DWORD Decode(DWORD flags, DWORD tag) override;
  // Encode: status for the message number and, for a failure, its failInfo bit.
  DWORD Encode(DWORD error);
  // StatusForError: 0 (granted) for 0, 2 (rejection) for any other number.
  static LONG StatusForError(DWORD error);
  // FailInfoForError: the PKIFailureInfo bit for a message number.
  static LONG FailInfoForError(DWORD error);
  void Clear() {
    header.Reset();
    status.Reset();
    statusString.Reset();
    failInfo.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) {
    RelocateWith(destination, header, status, statusString, failInfo);
  }

  CAsnLength header;
  CAsnInteger status;
  CAsnPKIFreeText statusString;
  CAsnBitStringIdx failInfo;
};

// EncapsulatedContentInfo ::= SEQUENCE { eContentType ContentType,
//                                        eContent [0] EXPLICIT OCTET STRING OPTIONAL }
class CAsnEncapsulatedContentInfo final : public CAsn {
 public:
  DWORD Decode(DWORD flags, DWORD tag) override;
  void Clear() {
    header.Reset();
    eContentType.Reset();
    eContent.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) {
    RelocateWith(destination, header, eContentType, eContent);
  }

  CAsnLength header;
  CAsnObjectIdentifier eContentType;
  CAsnTag<AsnContextTag(0), CAsnOctetString> eContent;
};
