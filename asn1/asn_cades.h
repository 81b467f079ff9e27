// The CAdES validation-data types (RFC 5126 6.2.1-6.3.4): complete certificate and revocation
// references (encode only), certificate and revocation values (encoded and read back). Their
// input is plain DER records of a built chain; only the CRL branch of revocation data is built.
#pragma once

#include "asn1/asn_containers.h"
#include "asn1/asn_ess.h"
#include "asn1/asn_primitive.h"

// The records the encoders read, owned by the caller: a chain element's certificate and its
// CRL information (null when its status came from no CRL), simple chains of elements (end entity
// first, root last), and a chain of simple chains of which only the last one is used.
struct CAsnCrlInfoRecord {
  const CAsnEncodedInput* baseCrl;   // may be null
  const CAsnEncodedInput* deltaCrl;  // may be null
};
struct CAsnChainElementRecord {
  CAsnEncodedInput certificate;
  const CAsnCrlInfoRecord* crlInfo;
};
struct CAsnSimpleChainRecord {
  const CAsnChainElementRecord* elements;
  DWORD count;
};
struct CAsnChainRecord {
  const CAsnSimpleChainRecord* chains;
  DWORD count;
};

// OtherHashAlgAndValue ::= SEQUENCE { hashAlgorithm AlgorithmIdentifier, hashValue OCTET STRING }
class CAsnOtherHashAlgAndValue final : public CAsn {
 public:
  // Encode: { hashOid with NULL parameters, the hash of the encoded bytes }. 42 unknown OID,
  // 6 without a hash service, 31 without input, 2; reset on failure.
  DWORD Encode(const CAsnEncodedInput* context, const char* hashOid);
  void Clear() {
    header.Reset();
    hashAlgorithm.Reset();
    hashValue.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) {
    RelocateWith(destination, header, hashAlgorithm, hashValue);
  }

  CAsnLength header;
  CAsnAlgorithmIdentifier hashAlgorithm;
  CAsnOctetString hashValue;
};

// OtherHash ::= CHOICE { sha1Hash OCTET STRING, otherHash OtherHashAlgAndValue }
// No header of its own: the object's bytes are the chosen alternative's.
class CAsnOtherHash final : public CAsn {
 public:
  // Encode: sha1Hash (04 14 ...) when hashOid is SHA-1's exactly, else otherHash. Errors as
  // CAsnOtherHashAlgAndValue::Encode.
  DWORD Encode(const CAsnEncodedInput* context, const char* hashOid);
  void Clear() {
    sha1Hash.Reset();
    otherHash.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) {
    if (sha1Hash.data) sha1Hash.Relocate(Shift(sha1Hash.data, destination));
    if (otherHash.data) otherHash.Relocate(Shift(otherHash.data, destination));
    CAsn::Relocate(destination);
  }

  CAsnOctetString sha1Hash;
  CAsnOtherHashAlgAndValue otherHash;
};

// CAsnHashReference: SEQUENCE { OtherHash }, the shape OtherCertID and CrlValidatedID share.
class CAsnHashReference : public CAsn {
 protected:
  // EncodeHashSequence: `hash` of the encoded certificate or CRL, in a SEQUENCE. Errors as
  // CAsnOtherHash::Encode; both reset on failure.
  DWORD EncodeHashSequence(CAsnLength& header, CAsnOtherHash& hash, const CAsnEncodedInput* context,
                           const char* hashOid);
};

// OtherCertID ::= SEQUENCE { otherCertHash OtherHash, issuerSerial OPTIONAL }  (never written)
class CAsnOtherCertID final : public CAsnHashReference {
 public:
  DWORD Encode(const CAsnEncodedInput* certificate, const char* hashOid) {
    return EncodeHashSequence(header, otherCertHash, certificate, hashOid);
  }
  void Clear() {
    header.Reset();
    otherCertHash.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) { RelocateWith(destination, header, otherCertHash); }

  CAsnLength header;
  CAsnOtherHash otherCertHash;
};

// CrlValidatedID ::= SEQUENCE { crlHash OtherHash, crlIdentifier OPTIONAL }  (never written)
class CAsnCrlValidatedID final : public CAsnHashReference {
 public:
  DWORD Encode(const CAsnEncodedInput* crl, const char* hashOid) {
    return EncodeHashSequence(header, crlHash, crl, hashOid);
  }
  void Clear() {
    header.Reset();
    crlHash.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) { RelocateWith(destination, header, crlHash); }

  CAsnLength header;
  CAsnOtherHash crlHash;
};

// CRLListID ::= SEQUENCE { crls SEQUENCE OF CrlValidatedID }
class CAsnCRLListID final : public CAsn {
 public:
  // EncodeFromRevocationInfo / EncodeFromCrl: SEQUENCE { crls } of the element's CRLs (30 02
  // 30 00 without CRL information) or of one CRL. Errors of the hashes; reset on failure.
  DWORD EncodeFromRevocationInfo(const CAsnCrlInfoRecord* revocation, const char* hashOid);
  DWORD EncodeFromCrl(const CAsnEncodedInput* crl, const char* hashOid);
  void Clear() {
    header.Reset();
    crls.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) { RelocateWith(destination, header, crls); }

  CAsnLength header;
  CAsnSequence<CAsnCrlValidatedID> crls;
};

// CrlOcspRef ::= SEQUENCE { crlids [0] CRLListID OPTIONAL, ocspids [1], otherRev [2] }
// (only crlids is ever written)
class CAsnCrlOcspRef final : public CAsn {
 public:
  // EncodeFromRevocationInfo: crlids from the element's CRLs; the empty 30 00 without CRL
  // information. EncodeFromCrl: crlids of the one CRL. Errors of the hashes; reset on failure.
  DWORD EncodeFromRevocationInfo(const CAsnCrlInfoRecord* revocation, const char* hashOid);
  DWORD EncodeFromCrl(const CAsnEncodedInput* crl, const char* hashOid);
  void Clear() {
    header.Reset();
    crlids.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) { RelocateWith(destination, header, crlids); }

  CAsnLength header;
  CAsnTag<AsnContextTag(0), CAsnCRLListID> crlids;
};

// RevocationValues ::= SEQUENCE { crlVals [0] SEQUENCE OF CertificateList OPTIONAL, ... }
// Only crlVals is read and written, and it must come first: whatever follows it is not read.
class CAsnRevocationValues final : public CAsn {
 public:
  DWORD Decode(DWORD flags, DWORD tag) override;
  // EncodeFromCrls: crlVals holding copies of the `count` CRLs in order (30 04 A0 02 30 00 for
  // none). EncodeFromChainCrls: the same from the last simple chain of `chain` (see
  // EncodeFromChainCrls below). 31 for a missing CRL, 2; reset on failure.
  DWORD EncodeFromCrls(const CAsnEncodedInput* const* crls, DWORD count);
  DWORD EncodeFromChainCrls(const CAsnChainRecord& chain);
  void Clear() {
    header.Reset();
    crlVals.Reset();
  }
  void Reset() {
    Clear();
    Free();
  }
  void Relocate(const BYTE* destination) { RelocateWith(destination, header, crlVals); }

  CAsnLength header;
  CAsnTag<AsnContextTag(0), CAsnSequence<CAsnBlob>> crlVals;
};

// The collection encoders. Each resets its object first and on failure; errors are those of
// the hashes (42, 6), 31 for a missing certificate or CRL or an empty chain, and 2.

// CRL references of one chain element: one CrlValidatedID for its base CRL and one for its delta
// CRL, those present, in that order (30 00 for none); of one CRL: one CrlValidatedID.
DWORD EncodeFromRevocationInfo(CAsnSequence<CAsnCrlValidatedID>& ids,
                               const CAsnCrlInfoRecord* revocation, const char* hashOid);
DWORD EncodeFromCrl(CAsnSequence<CAsnCrlValidatedID>& ids, const CAsnEncodedInput* crl,
                    const char* hashOid);
// The same in a CRLListID, and in its [0] tag (A0 00 without CRL information).
DWORD EncodeFromRevocationInfo(CAsnCRLListID& list, const CAsnCrlInfoRecord* revocation,
                               const char* hashOid);
DWORD EncodeFromCrl(CAsnCRLListID& list, const CAsnEncodedInput* crl, const char* hashOid);
DWORD EncodeFromRevocationInfo(CAsnTag<AsnContextTag(0), CAsnCRLListID>& tag,
                               const CAsnCrlInfoRecord* revocation, const char* hashOid);
DWORD EncodeFromCrl(CAsnTag<AsnContextTag(0), CAsnCRLListID>& tag, const CAsnEncodedInput* crl,
                    const char* hashOid);
// CompleteRevocationRefs: one CrlOcspRef per CRL, or one per element of the last simple chain
// (30 00 for an element without CRL information).
DWORD EncodeFromCrls(CAsnSequence<CAsnCrlOcspRef>& refs, const CAsnEncodedInput* const* crls,
                     DWORD count, const char* hashOid);
DWORD EncodeFromChain(CAsnSequence<CAsnCrlOcspRef>& refs, const CAsnChainRecord& chain,
                      const char* hashOid);
// CompleteCertificateRefs: one OtherCertID per certificate of the last simple chain from element
// `first` (31 when `first` passes its end), or per given certificate.
DWORD EncodeFromChain(CAsnSequence<CAsnOtherCertID>& refs, const CAsnChainRecord& chain,
                      const char* hashOid, DWORD first);
DWORD EncodeValues(CAsnSequence<CAsnOtherCertID>& refs, const CAsnEncodedInput* const* certs,
                   DWORD count, const char* hashOid);
// CertificateValues: copies of every certificate of the last simple chain, in order.
DWORD EncodeFromChainCerts(CAsnSequence<CAsnBlob>& values, const CAsnChainRecord& chain);
// SEQUENCE OF CertificateList: copies of the given CRLs; or, for each element of a simple chain
// in order, its base CRL then its delta CRL, those present (a CRL serving two elements is
// written twice). The [0] forms put the tag around them.
DWORD EncodeFromCrls(CAsnSequence<CAsnBlob>& values, const CAsnEncodedInput* const* crls,
                     DWORD count);
DWORD EncodeFromChainCrls(CAsnSequence<CAsnBlob>& values, const CAsnSimpleChainRecord& chain);
DWORD EncodeFromCrls(CAsnTag<AsnContextTag(0), CAsnSequence<CAsnBlob>>& tag,
                     const CAsnEncodedInput* const* crls, DWORD count);
DWORD EncodeFromChainCrls(CAsnTag<AsnContextTag(0), CAsnSequence<CAsnBlob>>& tag,
                          const CAsnSimpleChainRecord& chain);
