// SignedMessage: a CMS signed message (RFC 5652 5) read once on the ASN.1 library's types,
// with the original byte spans of every part that is signed, hashed, shown or edited. Signers
// are indexed in encoded order; nothing is re-encoded.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "asn1/asn_signed_data.h"
#include "platform/crypt/cert_store.h"
#include "platform/win_types.h"

namespace vardec::cms {

using Bytes = std::span<const BYTE>;

// One Attribute ::= SEQUENCE { attrType OBJECT IDENTIFIER, attrValues SET OF ANY }.
struct AttributeView {
  std::string oid;            // dotted text; empty when it cannot be read
  Bytes element;              // the whole Attribute
  std::vector<Bytes> values;  // each value element, in encoded order
};

// SignerIdentifier ::= CHOICE { issuerAndSerialNumber, subjectKeyIdentifier [0] }
enum class SidKind { kNone, kIssuerAndSerial, kSubjectKeyId };

// One SignerInfo; every span points into the message (the signature value into the message
// or, for a constructed OCTET STRING, into the message's own joined copy).
struct SignerView {
  Bytes element;  // the whole SignerInfo
  // sid: the element between version and digestAlgorithm.
  Bytes sid;
  SidKind sidKind = SidKind::kNone;
  Bytes issuer;         // IssuerAndSerialNumber: the issuer Name element
  Bytes serial;         // ... the serialNumber INTEGER element
  Bytes serialContent;  // ... its content octets
  Bytes subjectKeyId;   // subjectKeyIdentifier: its octets
  std::string digestOid;
  Bytes digestAlgorithm;  // the AlgorithmIdentifier element
  Bytes signedAttrs;      // the [0] element as encoded; empty when absent
  std::vector<AttributeView> signedAttributes;
  std::string signatureOid;
  Bytes signatureAlgorithm;   // the AlgorithmIdentifier element
  Bytes signatureParameters;  // what follows its OID (empty when absent)
  Bytes signature;            // the value octets
  Bytes unsignedAttrs;        // the [1] element; empty when absent
  std::vector<AttributeView> unsignedAttributes;
};

class SignedMessage {
 public:
  // Parse: reads the ContentInfo `der` (which must outlive the object and stay unchanged).
  // Null with *error the ASN.1 library's number (32 bad form or not signed data, 41 truncated,
  // 2 no memory).
  static std::unique_ptr<SignedMessage> Parse(Bytes der, DWORD* error);
  SignedMessage(const SignedMessage&) = delete;
  SignedMessage& operator=(const SignedMessage&) = delete;

  // Bytes: the whole message as given to Parse.
  Bytes bytes() const { return der_; }
  // Parsed: the ASN.1 library's objects (views into bytes()).
  const CAsnContentInfo<CAsnSignedData>& parsed() const { return parsed_; }
  const CAsnSignedData& signedData() const { return parsed_.content.inner; }

  std::size_t SignerCount() const { return signers_.size(); }
  // Signer: signer i, or null when out of range.
  const SignerView* Signer(std::size_t i) const {
    return i < signers_.size() ? &signers_[i] : nullptr;
  }
  // Certificates: each certificate's DER in list order (other certificate choices left out).
  const std::vector<Bytes>& Certificates() const { return certificates_; }
  // Crls: each revocation list element in list order.
  const std::vector<Bytes>& Crls() const { return crls_; }
  // Store: a memory store of Certificates() in list order (made on first use, never null).
  const platform::crypt::CertStoreRef& Store() const;
  // ContentType: eContentType as dotted text.
  const std::string& ContentType() const { return contentType_; }
  // HasContent: whether eContent is present (false for a detached signature).
  bool HasContent() const { return hasContent_; }
  // Content: the eContent octets: a view of a primitive OCTET STRING, or the constructed
  // (BER) one joined once into the message's own buffer.
  Bytes Content() const { return content_; }

 private:
  SignedMessage() = default;
  DWORD Read(Bytes der);
  Bytes Joined(const CAsnOctetString& octets);

  Bytes der_;
  CAsnContentInfo<CAsnSignedData> parsed_;
  std::vector<SignerView> signers_;
  std::vector<Bytes> certificates_;
  std::vector<Bytes> crls_;
  std::string contentType_;
  bool hasContent_ = false;
  Bytes content_;
  std::vector<std::unique_ptr<BYTE[]>> joined_;  // constructed OCTET STRINGs, joined
  mutable platform::crypt::CertStoreRef store_;
};

// ElementOf: the span of a decoded element (empty when absent).
inline Bytes ElementOf(const CAsn& element) {
  return element.data ? Bytes(element.data, element.length) : Bytes();
}

// HasArchiveTimeStamp: whether a signer of `message` carries an archive time stamp (either
// form), whose imprint covers the encapContentInfo, certificates and crls as they are encoded,
// so that changing any of them breaks it.
bool HasArchiveTimeStamp(const SignedMessage& message);

}  // namespace vardec::cms
