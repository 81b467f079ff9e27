// The fuzz target of the ASN.1 decoders: every top-level decoder reads the same input; what a
// decode hands back (spans, segments, texts) is read through, so a view outside the input shows.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "asn1/asn_cades.h"
#include "asn1/asn_composite.h"
#include "asn1/asn_ess.h"
#include "asn1/asn_signed_data.h"
#include "asn1/asn_timestamp.h"

namespace {

// The stores to this volatile keep the compiler from dropping the reads that Touch makes.
volatile uint8_t g_sink;

// Every byte of the span is read, so ASan reports a span that reaches outside the input block.
void Touch(const BYTE* p, size_t n) {
  uint8_t x = 0;
  for (size_t i = 0; i < n; ++i) x ^= p[i];
  g_sink = x;
}

// An object with no data pointer is skipped.
void Touch(const CAsn& a) {
  if (a.data) Touch(a.data, a.length);
}

// The encoding is read first. The value is then copied into a heap block sized from ValueSize, so
// a copy that writes past that size shows under ASan.
void TouchOctets(const CAsnOctetString& o) {
  Touch(o);
  const uint64_t n = o.ValueSize();
  // Claimed sizes over 16,777,216 octets are skipped so that a forged length cannot make the
  // allocation huge.
  if (n > (1u << 24)) return;
  std::unique_ptr<BYTE[]> value(new BYTE[n + 1]);
  o.CopyValue(value.get());
}

// strlen walks the decoded OID text to its terminator.
void TouchText(const CAsnObjectIdentifier& o) {
  if (o.text) g_sink = static_cast<uint8_t>(std::strlen(o.text.get()));
}

// A nonzero result from DecodeAt means the decode failed; only a decoded object's encoding is
// read.
template <class T>
bool Run(const uint8_t* data, size_t size, T& object) {
  if (object.DecodeAt(data, size, 1, 0) != 0) return false;
  Touch(object);
  return true;
}

void SignedData(const uint8_t* data, size_t size) {
  CAsnContentInfo<CAsnSignedData> ci;
  if (!Run(data, size, ci)) return;
  const CAsnSignedData& sd = ci.content.inner;
  Touch(sd.encapContentInfo);
  TouchOctets(sd.encapContentInfo.eContent.inner);
  for (const CAsnBlob& c : sd.certificates.elements) Touch(c);
  for (const CAsnBlob& c : sd.crls.elements) Touch(c);
  for (const CAsnAlgorithmIdentifier& a : sd.digestAlgorithms.elements) TouchText(a.algorithm);
  // Each signer info is read through its own object, and each span is touched only when the call
  // reports one.
  for (size_t i = 0; i < sd.signerInfos.elements.size(); ++i) {
    const CAsnSignerInfo si = sd.signerInfos.GetAt(i);
    const BYTE* begin;
    DWORD n;
    if (si.ContentSpan(&begin, &n)) Touch(begin, n);
    if (si.UnsignedAttrsSpan(&begin, &n)) Touch(begin, n);
    for (const CAsnAttribute& a : si.signedAttrs.elements) {
      TouchText(a.type);
      for (const CAsnBlob& v : a.values.elements) Touch(v);
    }
    for (const CAsnAttribute& a : si.unsignedAttrs.elements) Touch(a);
  }
  // A second decode into the same object replaces the first.
  ci.DecodeAt(data, size, 1, 0);
}

void TouchTstInfo(const CAsnTSTInfo& info) {
  Touch(info);
  TouchText(info.policy);
  TouchText(info.messageImprint.hashAlgorithm.algorithm);
  TouchOctets(info.messageImprint.hashedMessage);
  // The content is read for the length its header states.
  Touch(info.serialNumber.content, info.serialNumber.header.value);
  Touch(info.genTime.content, info.genTime.header.value);
  Touch(info.nonce.content, info.nonce.header.value);
}

// Each time-stamp decoder reads the same input on its own, so one decoder failing does not stop
// the next.
void TimeStamps(const uint8_t* data, size_t size) {
  CAsnTimeStampReq request;
  if (Run(data, size, request)) {
    TouchOctets(request.messageImprint.hashedMessage);
    TouchText(request.reqPolicy);
    Touch(request.nonce.content, request.nonce.header.value);
  }
  CAsnTimeStampResp response;
  if (Run(data, size, response)) TouchTstInfo(response.timeStampToken.tstInfo);
  CAsnTimeStampToken token;
  if (Run(data, size, token)) TouchTstInfo(token.tstInfo);
  CAsnTSTInfo info;
  if (Run(data, size, info)) TouchTstInfo(info);
}

}  // namespace

// Each group sits in its own scope, so its objects are destroyed before the next group decodes.
// Every call returns 0, as libFuzzer requires of a target.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SignedData(data, size);
  TimeStamps(data, size);
  {
    CAsnSigningCertificate v1;
    if (Run(data, size, v1))
      for (const CAsnESSCertID& id : v1.certs.elements) TouchOctets(id.certHash);
  }
  {
    CAsnSigningCertificateV2 v2;
    if (Run(data, size, v2))
      for (const CAsnESSCertIDv2& id : v2.certs.elements) {
        TouchOctets(id.certHash);
        // The comparison uses the call's result, so the call is kept.
        g_sink = static_cast<uint8_t>(id.HashAlgorithmOid() != nullptr);
      }
  }
  {
    CAsnOctetString o;
    if (Run(data, size, o)) TouchOctets(o);
  }
  {
    CAsnObjectIdentifier o;
    if (Run(data, size, o)) TouchText(o);
  }
  {
    // Decoders whose results are not read still run, so their decode paths are covered.
    CAsnPKIStatusInfo s;
    Run(data, size, s);
    CAsnAccuracy a;
    Run(data, size, a);
    CAsnMessageImprint m;
    if (Run(data, size, m)) TouchOctets(m.hashedMessage);
    CAsnAttribute at;
    Run(data, size, at);
    CAsnEncapsulatedContentInfo e;
    if (Run(data, size, e)) TouchOctets(e.eContent.inner);
    CAsnSet<CAsnBlob> set;
    Run(data, size, set);
    CAsnSequence<CAsnBlob> certificate_values;
    if (Run(data, size, certificate_values))
      for (const CAsnBlob& c : certificate_values.elements) Touch(c);
    CAsnRevocationValues revocation_values;
    if (Run(data, size, revocation_values))
      for (const CAsnBlob& c : revocation_values.crlVals.inner.elements) Touch(c);
    CAsnSequence<CAsnOctetString> segments;
    Run(data, size, segments);
    CAsnGeneralizedTime t;
    if (Run(data, size, t)) Touch(t.content, t.header.value);
    CAsnIntegerOctetString io;
    if (Run(data, size, io)) Touch(io.content, io.header.value);
    CAsnInteger i;
    Run(data, size, i);
    CAsnBoolean b;
    Run(data, size, b);
    CAsnBitStringIdx bits;
    Run(data, size, bits);
  }
  return 0;
}
