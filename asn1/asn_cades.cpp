// Decoding the CAdES revocation values.
#include "asn1/asn_cades.h"

DWORD CAsnRevocationValues::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  DWORD e = ReadHeader(tag ? tag : 0x30, header, &cursor, flags);
  // A RevocationValues with nothing or only OCSP values first has no crlVals for us: 32.
  if (!e) e = crlVals.DecodeIn(*this, cursor, flags, 0);
  if (e) Clear();
  return e;
}
