// ESS signing-certificate attribute values: SigningCertificate (RFC 2634 5.4) and
// SigningCertificateV2 (RFC 5035 3), with their ESSCertID elements.
#pragma once

#include "asn1/asn_composite.h"
#include "asn1/asn_containers.h"
#include "asn1/asn_oids.h"

// CAsnEncodedInput: the encoded certificate (or CRL) an encoder hashes; the caller owns it.
struct CAsnEncodedInput {
  const BYTE* pbEncoded;
  DWORD cbEncoded;
};

// HashCertificate: certHash = the digest of the encoded certificate (or CRL) with the algorithm
// of hashOid. 31 without input, 6 without a hash service, the hash's number, 2 no memory.
DWORD HashCertificate(const CAsnEncodedInput* certificate, const char* hashOid,
                      CAsnOctetString& certHash);

// ESSCertID ::= SEQUENCE { certHash OCTET STRING }   (issuerSerial neither written nor read)
class CAsnESSCertID final : public CAsn {
 public:
  DWORD Decode(DWORD flags, DWORD tag) override;
  // Encode: SEQUENCE { hash of the encoded certificate with hashOid }. 42 unknown OID, 6 when
  // no hash service is installed, 31 without a certificate, 2 no memory.
  DWORD Encode(const CAsnEncodedInput* certificate, const char* hashOid);
  // EncodeFromRecord: the single-input encoder of CAsnSequence<CAsnESSCertID>::EncodeValues.
  DWORD EncodeFromRecord(const void* record, const void* param) {
    return Encode(static_cast<const CAsnEncodedInput*>(record), static_cast<const char*>(param));
  }
  void Clear() {
    header.Reset();
    certHash.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) { RelocateWith(destination, header, certHash); }

  CAsnLength header;
  CAsnOctetString certHash;
};

// ESSCertIDv2 ::= SEQUENCE { hashAlgorithm AlgorithmIdentifier DEFAULT sha256,
//                            certHash OCTET STRING }
// The encoder always writes hashAlgorithm; the decoder reads its absence as SHA-256.
class CAsnESSCertIDv2 final : public CAsn {
 public:
  DWORD Decode(DWORD flags, DWORD tag) override;
  // Encode: SEQUENCE { hashAlgorithm (NULL parameters), certHash }. Errors as CAsnESSCertID.
  DWORD Encode(const CAsnEncodedInput* certificate, const char* hashOid);
  DWORD EncodeFromRecord(const void* record, const void* param) {
    return Encode(static_cast<const CAsnEncodedInput*>(record), static_cast<const char*>(param));
  }
  // HashAlgorithmOid: the element's hash algorithm, SHA-256 when it was left out; null when empty.
  const char* HashAlgorithmOid() const;
  void Clear() {
    header.Reset();
    hashAlgorithm.Reset();
    certHash.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) {
    RelocateWith(destination, header, hashAlgorithm, certHash);
  }

  CAsnLength header;
  CAsnAlgorithmIdentifier hashAlgorithm;
  CAsnOctetString certHash;
};

// SigningCertificate ::= SEQUENCE { certs SEQUENCE OF ESSCertID }   (policies not read)
class CAsnSigningCertificate final : public CAsn {
 public:
  DWORD Decode(DWORD flags, DWORD tag) override;
  // EncodeValues: values is an array of `count` CAsnEncodedInput pointers, param the hash OID.
  DWORD EncodeValues(const void* values, DWORD count, const void* param) override;
  void Clear() {
    header.Reset();
    certs.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) { RelocateWith(destination, header, certs); }

  CAsnLength header;
  CAsnSequence<CAsnESSCertID> certs;
};

// SigningCertificateV2 ::= SEQUENCE { certs SEQUENCE OF ESSCertIDv2 }   (policies not read)
class CAsnSigningCertificateV2 final : public CAsn {
 public:
  DWORD Decode(DWORD flags, DWORD tag) override;
  DWORD EncodeValues(const void* values, DWORD count, const void* param) override;
  void Clear() {
    header.Reset();
    certs.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) { RelocateWith(destination, header, certs); }

  CAsnLength header;
  CAsnSequence<CAsnESSCertIDv2> certs;
};
