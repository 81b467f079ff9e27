// Encoders and decoders of the RFC 3161 time-stamp structures.
#include "asn1/asn_timestamp.h"

#include <cstring>
#include <memory>

namespace {

// Scope: the header of one constructed element that is entered, not kept; its members are
// decoded bounded by its contents.
class Scope final : public CAsn {
 public:
  DWORD Decode(DWORD flags, DWORD tag) override {
    return ReadHeader(tag, header, &content, flags);
  }
  CAsnLength header;
  const BYTE* content = nullptr;
};

// NextAfter: the first octet after a decoded member.
const BYTE* NextAfter(const CAsn& member) { return member.data + member.length; }

}  // namespace

DWORD CAsnTSTInfo::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
  // version, policy, messageImprint, serialNumber and genTime are all required.
  if (!e) e = version.DecodeChild(*this, &cursor, flags, 0);
  if (!e) e = policy.DecodeChild(*this, &cursor, flags, 0);
  if (!e) e = messageImprint.DecodeChild(*this, &cursor, flags, 0);
  if (!e) e = serialNumber.DecodeChild(*this, &cursor, flags, 0);
  if (!e) e = genTime.DecodeChild(*this, &cursor, flags, 0);
  if (genTime.EndedParent(e)) return kAsnOk;
  if (e) {
    Clear();
    return e;
  }
  e = accuracy.DecodeChild(*this, &cursor, flags, 0);
  if (accuracy.EndedParent(e)) return kAsnOk;
  if (e) accuracy.Reset();  // absent
  e = ordering.DecodeChild(*this, &cursor, flags, 0);
  if (ordering.EndedParent(e)) return kAsnOk;
  if (e) {
    ordering.Reset();  // absent: DEFAULT FALSE
    ordering.value = false;
  }
  if (nonce.DecodeIn(*this, cursor, flags, 0)) nonce.Reset();
  return kAsnOk;
}

DWORD CAsnTimeStampToken::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  Scope explicit0, signed_data, encap, econtent0, octets;
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
  // ContentInfo ::= SEQUENCE { contentType id-signedData, content [0] EXPLICIT SignedData }
  if (!e) e = contentType.DecodeChildExpected(kAsnOidSignedData, *this, &cursor);
  if (!e) e = explicit0.DecodeIn(*this, cursor, flags, AsnContextTag(0));
  if (!e) e = signed_data.DecodeIn(explicit0, explicit0.content, flags, kAsnTagSequence);
  // SignedData: version, digestAlgorithms (stepped over), encapContentInfo ...
  const BYTE* inner = signed_data.content;
  if (!e) e = version.DecodeChild(signed_data, &inner, flags, 0);
  if (!e) e = signed_data.SkipElement(kAsnTagSet, true, &inner);
  if (!e) e = encap.DecodeIn(signed_data, inner, flags, kAsnTagSequence);
  // EncapsulatedContentInfo ::= SEQUENCE { id-ct-TSTInfo, [0] EXPLICIT OCTET STRING }
  const BYTE* encap_cursor = encap.content;
  if (!e) e = eContentType.DecodeChildExpected(kAsnOidTstInfo, encap, &encap_cursor);
  if (!e) e = econtent0.DecodeIn(encap, encap_cursor, flags, AsnContextTag(0));
  // The TSTInfo must be readable in place, so its OCTET STRING must be primitive (DER).
  if (!e && (econtent0.content >= econtent0.ContentEnd() ||
             *econtent0.content != kAsnTagOctetString)) {
    e = kAsnDecodeError;
  }
  if (!e) e = octets.DecodeIn(econtent0, econtent0.content, flags, kAsnTagOctetString);
  if (!e) e = tstInfo.DecodeIn(octets, octets.content, flags, 0);
  if (e) Clear();
  return e;
}

DWORD CAsnTimeStampReq::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
  if (!e) e = version.DecodeChild(*this, &cursor, flags, 0);
  if (!e) e = messageImprint.DecodeChild(*this, &cursor, flags, 0);
  if (messageImprint.EndedParent(e)) return kAsnOk;
  if (e) {
    Clear();
    return e;
  }
  e = reqPolicy.DecodeChild(*this, &cursor, flags, 0);
  if (reqPolicy.EndedParent(e)) return kAsnOk;
  if (e) reqPolicy.Reset();  // absent
  e = nonce.DecodeChild(*this, &cursor, flags, 0);
  if (nonce.EndedParent(e)) return kAsnOk;
  if (e) nonce.Reset();  // absent
  // certReq BOOLEAN DEFAULT FALSE; what follows it (extensions) is not read.
  if (certReq.DecodeIn(*this, cursor, flags, 0)) {
    certReq.Reset();
    certReq.value = false;
  }
  return kAsnOk;
}

DWORD CAsnTimeStampReq::Encode(LONG version_value, IAsnHash& hash, const char* policy,
                               bool cert_req) {
  Reset();
  DWORD e = version.Encode(version_value);
  if (!e) e = messageImprint.Encode(hash);
  if (!e && policy != nullptr) e = reqPolicy.Encode(policy);
  if (!e) e = nonce.EncodeGuidNonce();
  // Written also when FALSE: peers that read the field expect it.
  if (!e) e = certReq.Encode(cert_req);
  if (!e) e = Build(kAsnTagSequence, header, version, messageImprint, reqPolicy, nonce, certReq);
  if (e) Reset();
  return e;
}

DWORD CAsnTimeStampReq::Validate(const char* tsa_policy,
                                 const DigestLength& digest_length) const {
  const char* oid = messageImprint.hashAlgorithm.algorithm.text.get();
  if (oid == nullptr) return kAsnUnsupportedAlgorithm;
  // The length from the algorithm table, not from hashing: a TSA stamps imprints of algorithms
  // it need not compute itself (SHA-224).
  DWORD length = 0;
  if (DWORD e = digest_length(oid, &length)) return e;
  if (messageImprint.hashedMessage.ValueSize() != length) return kAsnHashLength;
  if (reqPolicy.text &&
      (tsa_policy == nullptr || std::strcmp(reqPolicy.text.get(), tsa_policy) != 0))
    return kAsnWrongPolicy;
  return kAsnOk;
}

DWORD CAsnTimeStampResp::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
  if (!e) e = status.DecodeIn(*this, cursor, flags, 0);
  if (e) {
    Clear();
    return e;
  }
  if (status.status.value > 1) return kAsnOk;  // rejected: no token is read
  const BYTE* token_at = NextAfter(status);
  if (token_at >= ContentEnd()) {
    Clear();
    return kAsnUnexpectedEnd;  // granted without a token
  }
  e = timeStampToken.DecodeIn(*this, token_at, flags, 0);
  if (e) Clear();
  return e;
}
