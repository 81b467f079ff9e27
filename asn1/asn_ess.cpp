// Encoders and decoders of the ESS signing-certificate values.
#include "asn1/asn_ess.h"

DWORD HashCertificate(const CAsnEncodedInput* certificate, const char* hashOid,
                      CAsnOctetString& certHash) {
  // The digest is taken over the caller's encoded bytes as they are.
  if (!certificate || !certificate->pbEncoded) return kAsnEncodeError;
  std::unique_ptr<IAsnHash> hash = NewAsnHash();
  if (!hash) return kAsnInternal;
  if (DWORD e = hash->ComputeByOid(hashOid, certificate->pbEncoded, certificate->cbEncoded))
    return e;
  // certHash is encoded while `hash` is still alive, because HashValue belongs to the hash object,
  // and that object is destroyed when this function returns.
  return certHash.Encode(hash->HashValue(), hash->HashValueLength());
}

DWORD CAsnESSCertID::Decode(DWORD flags, DWORD tag) {
  // Only certHash is read; issuerSerial or anything else after it is left unread, which still
  // counts as success.
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
  if (!e) e = certHash.DecodeIn(*this, cursor, flags, 0);
  if (e) Clear();
  return e;
}

DWORD CAsnESSCertID::Encode(const CAsnEncodedInput* certificate, const char* hashOid) {
  // Reset first, so that a second Encode starts empty; a failure resets again, so data ends up
  // null.
  Reset();
  DWORD e = HashCertificate(certificate, hashOid, certHash);
  if (!e) e = Build(kAsnTagSequence, header, certHash);
  if (e) Reset();
  return e;
}

DWORD CAsnESSCertIDv2::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
  // RFC 5035: hashAlgorithm DEFAULT sha256, so DER leaves it out and certHash comes first.
  if (!e && !(cursor < contentEnd_ && *cursor == kAsnTagOctetString)) {
    e = hashAlgorithm.DecodeChild(*this, &cursor, flags, 0);  // 41 here: no certHash
  }
  // The cursor is past hashAlgorithm when that member was present, and unchanged when certHash
  // came first.
  if (!e) e = certHash.DecodeIn(*this, cursor, flags, 0);
  if (e) Clear();
  return e;
}

DWORD CAsnESSCertIDv2::Encode(const CAsnEncodedInput* certificate, const char* hashOid) {
  Reset();
  DWORD e = hashAlgorithm.Encode(hashOid);
  // hashAlgorithm reports an OID it cannot encode as 31; it is turned into 42, so that an unknown
  // OID gives the same number as the hash would.
  if (e == kAsnEncodeError) e = kAsnUnsupportedAlgorithm;
  if (!e) e = HashCertificate(certificate, hashOid, certHash);
  if (!e) e = Build(kAsnTagSequence, header, hashAlgorithm, certHash);
  if (e) Reset();
  return e;
}

const char* CAsnESSCertIDv2::HashAlgorithmOid() const {
  if (hashAlgorithm.algorithm.text) return hashAlgorithm.algorithm.text.get();
  // With no algorithm read but a certHash present, the DEFAULT applies; an empty element gives
  // null.
  return certHash.data ? kAsnOidSha256 : nullptr;
}

DWORD CAsnSigningCertificate::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
  if (!e) e = certs.DecodeIn(*this, cursor, flags, 0);
  if (e) Clear();
  return e;
}

DWORD CAsnSigningCertificate::EncodeValues(const void* values, DWORD count, const void* param) {
  Reset();
  // Each record is hashed with param as the OID by the element's EncodeFromRecord, and then the
  // outer SEQUENCE is built around certs.
  DWORD e = certs.EncodeValues(values, count, param);
  if (!e) e = Build(kAsnTagSequence, header, certs);
  if (e) Reset();
  return e;
}

DWORD CAsnSigningCertificateV2::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
  if (!e) e = certs.DecodeIn(*this, cursor, flags, 0);
  if (e) Clear();
  return e;
}

DWORD CAsnSigningCertificateV2::EncodeValues(const void* values, DWORD count, const void* param) {
  Reset();
  // Same as the version 1 encoder; only the element type, and thus the written hashAlgorithm,
  // differs.
  DWORD e = certs.EncodeValues(values, count, param);
  if (!e) e = Build(kAsnTagSequence, header, certs);
  if (e) Reset();
  return e;
}
