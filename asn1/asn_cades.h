// The CAdES value types read back from a signature (RFC 5126 6.3.3, 6.3.4): certificate values
// are a CAsnSequence<CAsnBlob> of whole certificates; revocation values hold their CRLs in
// crlVals.
#pragma once

#include "asn1/asn_containers.h"
#include "asn1/asn_primitive.h"

// RevocationValues ::= SEQUENCE { crlVals [0] SEQUENCE OF CertificateList OPTIONAL, ... }
// Only crlVals is read, and it must come first: whatever follows it is not read.
class CAsnRevocationValues final : public CAsn {
 public:
  DWORD Decode(DWORD flags, DWORD tag) override;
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
  CAsnTag<0xA0, CAsnSequence<CAsnBlob>> crlVals;
};
