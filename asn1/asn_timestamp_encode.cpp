// The responder's encoders of the RFC 3161 structures: TSTInfo, the signed TimeStampToken and
// TimeStampResp. Each builds bottom-up into one owned buffer and then decodes that buffer in
// place, so the object reads like a decoded one (every member a view into its own bytes).
#include <cstring>

#include "asn1/asn_timestamp.h"

namespace {

// Reread: decodes `object` again from the bytes it owns; on failure it is emptied.
template <class T>
DWORD Reread(T& object) {
  const DWORD e = object.Decode(1, 0);
  if (e) object.Reset();
  return e;
}

}  // namespace

// TSTInfo ::= SEQUENCE { version, policy, messageImprint, serialNumber, genTime, nonce }, the
// members the responder writes (RFC 3161 2.4.2); the imprint and nonce are the request's own
// encodings, so a nonce with a leading zero octet comes back exactly as it was asked for.
DWORD CAsnTSTInfo::Encode(LONG version_value, const char* policy_oid,
                          const CAsnTimeStampReq& request, ULONGLONG serial) {
  Reset();
  if (request.messageImprint.data == nullptr) return kAsnEncodeError;
  CAsnBlob imprint, request_nonce;
  DWORD e = version.Encode(version_value);
  if (!e) e = policy_oid ? policy.Encode(policy_oid) : kAsnEncodeError;
  if (!e) e = imprint.Encode(request.messageImprint.data, request.messageImprint.length);
  if (!e) e = serialNumber.Encode(serial);
  if (!e) e = genTime.EncodeNow();
  if (!e && request.nonce.data) e = request_nonce.Encode(request.nonce.data, request.nonce.length);
  if (!e) {
    e = Build(kAsnTagSequence, header, version, policy, imprint, serialNumber, genTime,
              request_nonce);
  }
  if (!e) return Reread(*this);
  Reset();
  return e;
}

// The token: ContentInfo { signedData { ..., eContent [0] { OCTET STRING { TSTInfo } } } }.
// The signer receives the whole OCTET STRING and digests its contents, the TSTInfo.
DWORD CAsnTimeStampToken::Encode(LONG version_value, const char* policy_oid,
                                 const CAsnTimeStampReq& request, ULONGLONG serial,
                                 bool cert_req, IAsnTokenSigner& signer) {
  Reset();
  CAsnTSTInfo info;
  CAsnOctetString octets;
  std::vector<BYTE> token;
  DWORD e = info.Encode(version_value, policy_oid, request, serial);
  if (!e) e = octets.Encode(info.data, info.length);
  if (!e) e = signer.SignTstInfo(octets.data, octets.length, cert_req, &token);
  if (!e && token.empty()) e = kAsnEncodeError;
  if (!e && token.size() > 0xFFFFFF00u) e = kAsnEncodeError;
  if (!e) e = Allocate(static_cast<DWORD>(token.size()));
  if (!e) {
    std::memcpy(MutableData(), token.data(), token.size());
    return Reread(*this);
  }
  Reset();
  return e;
}

// TimeStampResp ::= SEQUENCE { status PKIStatusInfo, timeStampToken OPTIONAL }: a token only
// for a granted status.
DWORD CAsnTimeStampResp::Encode(DWORD error, LONG version_value, const char* policy_oid,
                                const CAsnTimeStampReq& request, ULONGLONG serial,
                                bool cert_req, IAsnTokenSigner& signer) {
  Reset();
  DWORD e = status.Encode(error);
  if (!e && error == 0)
    e = timeStampToken.Encode(version_value, policy_oid, request, serial, cert_req, signer);
  if (!e) e = Build(kAsnTagSequence, header, status, timeStampToken);
  if (!e) return Reread(*this);
  Reset();
  return e;
}
