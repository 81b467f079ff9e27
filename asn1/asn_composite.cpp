// Decoders and encoders of the shared composite types.
#include "asn1/asn_composite.h"

namespace {

// PKIFailureInfo bit (RFC 3161 2.4.2) for the message numbers that have their own.
struct FailInfoRow {
  DWORD error;
  LONG bit;
};
constexpr FailInfoRow kFailInfo[] = {
    {2, 25},     // no memory: systemFailure
    {6, 25},     // internal error: systemFailure
    {32, 5},     // undecodable request: badDataFormat
    {41, 5},     // truncated request: badDataFormat
    {43, 5},     // hash of the wrong length: badDataFormat
    {42, 0},     // unknown hash algorithm: badAlg
    {7007, 15},  // policy not served: unacceptedPolicy
};
constexpr LONG kFailInfoBadRequest = 2;

const BYTE kNullParameters[] = {kAsnTagNull, 0x00};

}  // namespace

DWORD CAsnAlgorithmIdentifier::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
  if (!e) e = algorithm.DecodeIn(*this, cursor, flags, 0);
  if (e) Clear();
  return e;
}

DWORD CAsnAlgorithmIdentifier::Encode(const char* oid) {
  Reset();
  CAsnBlob parameters;
  DWORD e = algorithm.Encode(oid);
  if (!e) e = parameters.Encode(kNullParameters, sizeof kNullParameters);
  if (!e) e = Build(kAsnTagSequence, header, algorithm, parameters);
  if (e) Reset();
  return e;
}

DWORD CAsnAlgorithmIdentifier::EncodeFromHash(IAsnHash& hash) {
  Reset();
  const char* oid = nullptr;
  if (DWORD e = hash.GetAlgorithmOid(&oid)) return e;
  if (!oid) return kAsnUnsupportedAlgorithm;
  return Encode(oid);
}

DWORD CAsnAttribute::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
  // The values must follow the type: 41 after it is an error here.
  if (!e) e = type.DecodeChild(*this, &cursor, flags, 0);
  if (!e) e = values.DecodeIn(*this, cursor, flags, 0);
  if (e) Clear();
  return e;
}

DWORD CAsnAccuracy::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
  if (e) {
    Clear();
    return e;
  }
  if (cursor == contentEnd_) return kAsnOk;  // 30 00: every member absent
  e = seconds.DecodeChild(*this, &cursor, flags, 0);
  if (seconds.EndedParent(e)) return kAsnOk;
  if (e) seconds.Reset();
  e = millis.DecodeChild(*this, &cursor, flags, AsnContextTag(0, false));
  if (millis.EndedParent(e)) return kAsnOk;
  if (e) millis.Reset();
  if (micros.DecodeIn(*this, cursor, flags, AsnContextTag(1, false))) micros.Reset();
  return kAsnOk;
}

DWORD CAsnMessageImprint::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
  // The hash must follow the algorithm: 41 after it is an error here.
  if (!e) e = hashAlgorithm.DecodeChild(*this, &cursor, flags, 0);
  if (!e) e = hashedMessage.DecodeIn(*this, cursor, flags, 0);
  if (e) Clear();
  return e;
}

DWORD CAsnMessageImprint::Encode(IAsnHash& hash) {
  Reset();
  DWORD e = hashAlgorithm.EncodeFromHash(hash);
  if (!e) e = hashedMessage.Encode(hash.HashValue(), hash.HashValueLength());
  if (!e) e = Build(kAsnTagSequence, header, hashAlgorithm, hashedMessage);
  if (e) Reset();
  return e;
}

DWORD CAsnPKIFreeText::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, nullptr, flags);
  if (e) Clear();
  return e;
}

DWORD CAsnPKIStatusInfo::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  // A 41 of the header itself is a truncated element, never "status was the last member".
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
  if (e) {
    Clear();
    return e;
  }
  e = status.DecodeChild(*this, &cursor, flags, 0);
  const bool last = status.EndedParent(e);
  if (last) e = kAsnOk;
  // PKIStatus is 0 to 5 (RFC 3161 2.4.2); a negative one is no status at all.
  if (!e && status.value < 0) e = kAsnDecodeError;
  if (e) {
    Clear();
    return e;
  }
  if (last) return kAsnOk;
  e = statusString.DecodeChild(*this, &cursor, flags, 0);
  if (statusString.EndedParent(e)) return kAsnOk;
  if (e) statusString.Reset();
  if (failInfo.DecodeIn(*this, cursor, flags, 0)) failInfo.Reset();
  return kAsnOk;
}

LONG CAsnPKIStatusInfo::StatusForError(DWORD error) { return error == 0 ? 0 : 2; }

LONG CAsnPKIStatusInfo::FailInfoForError(DWORD error) {
  for (const FailInfoRow& row : kFailInfo)
    if (row.error == error) return row.bit;
  return kFailInfoBadRequest;
}

DWORD CAsnPKIStatusInfo::Encode(DWORD error) {
  Reset();
  DWORD e = status.Encode(StatusForError(error));
  if (!e && error != 0) e = failInfo.Encode(FailInfoForError(error));
  if (!e) e = Build(kAsnTagSequence, header, status, failInfo);
  if (e) Reset();
  return e;
}

DWORD CAsnEncapsulatedContentInfo::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
  if (!e) {
    e = eContentType.DecodeChild(*this, &cursor, flags, 0);
    if (eContentType.EndedParent(e)) return kAsnOk;  // the type alone: no content
  }
  if (!e) {
    e = eContent.DecodeChild(*this, &cursor, flags, 0);
    if (eContent.EndedParent(e)) e = kAsnOk;
  }
  if (e) Clear();
  return e;
}
