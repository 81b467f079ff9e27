// SignedMessage::Parse: the ASN.1 library's one decode, then the spans it does not keep (the
// sid, algorithm parameters, attribute lists) read off the same bytes.
#include "crypto/cms/signed_message.h"

#include <new>

#include "asn1/asn_oids.h"
#include "asn1/der_builder.h"
#include "asn1/der_reader.h"
#include "platform/sys/last_error.h"

namespace vardec::cms {
namespace {

std::string OidText(const CAsnObjectIdentifier& oid) {
  return oid.text ? std::string(oid.text.get()) : std::string();
}

std::vector<AttributeView> Attributes(const CAsnSet<CAsnAttribute>& set) {
  std::vector<AttributeView> out;
  out.reserve(set.elements.size());
  for (const CAsnAttribute& a : set.elements) {
    AttributeView view{OidText(a.type), ElementOf(a), {}};
    for (const CAsnBlob& v : a.values.elements) view.values.push_back(ElementOf(v));
    out.push_back(std::move(view));
  }
  return out;
}

// IssuerAndSerialNumber ::= SEQUENCE {
//   issuer        Name,                      -- a SEQUENCE (RDNSequence)
//   serialNumber  CertificateSerialNumber }  -- INTEGER, at least one content octet
// ReadIssuerAndSerial: the alternative at the front of *in into *s; false, *s untouched, when it
// does not read.
bool ReadIssuerAndSerial(Bytes* in, SignerView* s) {
  asn1::Tlv issuer, serial;
  const bool read = asn1::Nested(in, kAsnTagSequence, [&](Bytes* fields) {
    return asn1::ReadTlvExpecting(fields, kAsnTagSequence, &issuer) &&
           asn1::ReadTlvExpecting(fields, kAsnTagInteger, &serial) && !serial.content.empty();
  });
  if (!read) return false;
  s->sidKind = SidKind::kIssuerAndSerial;
  s->issuer = issuer.element;
  s->serial = serial.element;
  s->serialContent = serial.content;
  return true;
}

// subjectKeyIdentifier [0] SubjectKeyIdentifier   -- OCTET STRING, implicitly tagged
// ReadSubjectKeyId: the alternative at the front of *in into *s, either as the implicit
// primitive [0] or as a constructed [0] around an OCTET STRING, as some signers write it; false,
// *s untouched, when it is neither.
bool ReadSubjectKeyId(Bytes* in, SignerView* s) {
  asn1::Tlv key;
  if (asn1::NextIs(*in, AsnContextTag(0, false))) {
    if (!asn1::ReadTlvExpecting(in, AsnContextTag(0, false), &key)) return false;
  } else if (!asn1::Nested(in, AsnContextTag(0), [&key](Bytes* wrapped) {
               return asn1::ReadTlvExpecting(wrapped, kAsnTagOctetString, &key);
             })) {
    return false;
  }
  s->sidKind = SidKind::kSubjectKeyId;
  s->subjectKeyId = key.content;
  return true;
}

// SignerIdentifier ::= CHOICE {
//   issuerAndSerialNumber IssuerAndSerialNumber,
//   subjectKeyIdentifier [0] SubjectKeyIdentifier }
// ReadSid: `sid`, the bytes between a signer's version and digestAlgorithm, into *s. When they
// are one element, s->sid keeps it whatever it holds; a sid whose alternative does not read
// leaves the signer without a kind (it then matches no certificate).
void ReadSid(Bytes sid, SignerView* s) {
  Bytes rest = sid;
  asn1::Tlv whole;
  if (!asn1::ReadTlv(&rest, &whole) || !rest.empty()) return;
  s->sid = whole.element;
  if (asn1::NextIs(sid, kAsnTagSequence)) {
    ReadIssuerAndSerial(&sid, s);
  } else {
    ReadSubjectKeyId(&sid, s);
  }
}

Bytes ParametersOf(const CAsnAlgorithmIdentifier& alg) {
  if (!alg.data || !alg.algorithm.data) return {};
  const BYTE* begin = alg.algorithm.data + alg.algorithm.length;
  const BYTE* end = alg.ContentEnd();
  return end > begin ? Bytes(begin, end - begin) : Bytes();
}

}  // namespace

std::unique_ptr<SignedMessage> SignedMessage::Parse(Bytes der, DWORD* error) {
  std::unique_ptr<SignedMessage> msg(new (std::nothrow) SignedMessage());
  DWORD e = msg ? msg->Read(der) : kAsnNoMemory;
  if (error != nullptr) *error = e;
  if (e != 0) return nullptr;
  return msg;
}

Bytes SignedMessage::Joined(const CAsnOctetString& octets) {
  if (!octets.data) return {};
  if (!octets.segments) return Bytes(octets.content, octets.header.value);
  const std::uint64_t size = octets.ValueSize();
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size ? size : 1]);
  if (!buffer) return {};
  octets.CopyValue(buffer.get());
  Bytes view(buffer.get(), size);
  joined_.push_back(std::move(buffer));
  return view;
}

DWORD SignedMessage::Read(Bytes der) {
  der_ = der;
  if (DWORD e = parsed_.DecodeAt(der.data(), der.size(), 1, 0)) return e;
  const CAsnSignedData& sd = signedData();
  try {
    contentType_ = OidText(sd.encapContentInfo.eContentType);
    hasContent_ = sd.encapContentInfo.eContent.data != nullptr;
    if (hasContent_) {
      content_ = Joined(sd.encapContentInfo.eContent.inner);
      if (content_.empty() && sd.encapContentInfo.eContent.inner.ValueSize() != 0) {
        return kAsnNoMemory;
      }
    }
    for (const CAsnBlob& c : sd.certificates.elements) {
      if (c.data && c.data[0] == kAsnTagSequence) certificates_.push_back(ElementOf(c));
    }
    for (const CAsnBlob& c : sd.crls.elements) crls_.push_back(ElementOf(c));

    signers_.reserve(sd.signerInfos.elements.size());
    for (const CAsnSignerInfo& si : sd.signerInfos.elements) {
      SignerView s;
      s.element = ElementOf(si);
      if (si.version.data && si.digestAlgorithm.data) {
        const BYTE* sid_begin = si.version.data + si.version.length;
        ReadSid(Bytes(sid_begin, si.digestAlgorithm.data - sid_begin), &s);
      }
      s.digestOid = OidText(si.digestAlgorithm.algorithm);
      s.digestAlgorithm = ElementOf(si.digestAlgorithm);
      s.signedAttrs = ElementOf(si.signedAttrs);
      s.signedAttributes = Attributes(si.signedAttrs);
      s.signatureOid = OidText(si.signatureAlgorithm.algorithm);
      s.signatureAlgorithm = ElementOf(si.signatureAlgorithm);
      s.signatureParameters = ParametersOf(si.signatureAlgorithm);
      s.signature = Joined(si.signature);
      s.unsignedAttrs = ElementOf(si.unsignedAttrs);
      s.unsignedAttributes = Attributes(si.unsignedAttrs);
      signers_.push_back(std::move(s));
    }
  } catch (const std::bad_alloc&) {
    return kAsnNoMemory;
  }
  return 0;
}

const platform::crypt::CertStoreRef& SignedMessage::Store() const {
  if (!store_) {
    // A certificate that does not parse is left out without touching the last error.
    const DWORD before = GetLastError();
    store_ = platform::crypt::CertStore::OpenMemory();
    for (Bytes c : certificates_) {
      store_->AddCertificate(c, platform::crypt::AddDisposition::kAlways);
    }
    SetLastError(before);
  }
  return store_;
}

bool HasArchiveTimeStamp(const SignedMessage& message) {
  for (std::size_t i = 0; i < message.SignerCount(); ++i) {
    for (const AttributeView& a : message.Signer(i)->unsignedAttributes) {
      if (a.oid == kAsnOidArchiveTimeStampV2 || a.oid == kAsnOidArchiveTimeStamp) return true;
    }
  }
  return false;
}

}  // namespace vardec::cms
