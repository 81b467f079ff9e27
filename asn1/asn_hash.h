// The digests the ASN.1 encoders need, reached through a narrow interface that the crypto module
// implements (CCryptHash), so that this library builds and is tested on its own.
#pragma once

#include <memory>

#include "platform/win_types.h"

// IAsnHash: one digest computation and its finished value.
class IAsnHash {
 public:
  virtual ~IAsnHash() = default;
  // ComputeByOid: digest of `count` octets with the algorithm of the dotted OID; 0, or 42 for
  // an unknown algorithm, or the implementation's own message number.
  virtual DWORD ComputeByOid(const char* oid, const BYTE* bytes, DWORD count) = 0;
  // GetAlgorithmOid: the dotted OID of the algorithm computed (a constant); 42 when it has none.
  virtual DWORD GetAlgorithmOid(const char** oid) = 0;
  // HashValue / HashValueLength: the finished digest, owned by the object (null/0 before).
  virtual const BYTE* HashValue() const = 0;
  virtual DWORD HashValueLength() const = 0;
};

// AsnHashFactory: makes a new, empty hash object; null when none can be made.
using AsnHashFactory = std::unique_ptr<IAsnHash> (*)();

// SetAsnHashFactory: installs the crypto module's hash objects (once, at start-up).
void SetAsnHashFactory(AsnHashFactory factory);
// NewAsnHash: a new hash object from the installed factory; null when none is installed.
std::unique_ptr<IAsnHash> NewAsnHash();
