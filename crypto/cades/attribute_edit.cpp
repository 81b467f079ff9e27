// Appending or replacing an unsigned attribute: the signer's list is rewritten from its own
// elements, which the edit copies byte for byte, so only the new attribute and the enclosing
// headers change.
#include "crypto/cades/attribute_edit.h"

#include <memory>

#include "asn1/der_builder.h"
#include "crypto/cms/signed_data_edit.h"
#include "crypto/cms/signed_message.h"
#include "crypto/engine/messages/message_numbers.h"

namespace vardec::cades {

namespace {

constexpr DWORD kAppend = ~DWORD{0};

// PutAttribute: the new attribute at `index` of signer i's list, or after it with kAppend.
LONG PutAttribute(std::vector<BYTE>* message, DWORD i, DWORD index, const char* oid,
                  std::span<const BYTE> value) {
  std::vector<BYTE> attribute = asn1::Encode([&](asn1::DerBuilder& b) {
    b.Add(kAsnTagSequence, [&](asn1::DerBuilder& a) {
      a.AddOid(oid);
      a.Add(kAsnTagSet, [&](asn1::DerBuilder& s) { s.AddEncoded(value); });
    });
  });
  if (attribute.empty()) return kMsgAsnEncodeFailed;
  DWORD error = 0;
  std::unique_ptr<cms::SignedMessage> parsed = cms::SignedMessage::Parse(*message, &error);
  const cms::SignerView* signer = parsed ? parsed->Signer(i) : nullptr;
  if (!signer) return kMsgDecodeFailed;
  std::vector<std::vector<BYTE>> attributes;
  for (const cms::AttributeView& a : signer->unsignedAttributes)
    attributes.emplace_back(a.element.begin(), a.element.end());
  if (index == kAppend) {
    attributes.push_back(std::move(attribute));
  } else if (index < attributes.size()) {
    attributes[index] = std::move(attribute);
  } else {
    return kMsgDecodeFailed;
  }
  std::vector<BYTE> edited;
  if (!cms::ReplaceUnsignedAttrList(*parsed, i, attributes, &edited)) return kMsgDecodeFailed;
  *message = std::move(edited);
  return kMsgSuccess;
}

}  // namespace

LONG AppendAttribute(std::vector<BYTE>* message, DWORD i, const char* oid,
                     std::span<const BYTE> value) {
  return PutAttribute(message, i, kAppend, oid, value);
}

LONG ReplaceAttribute(std::vector<BYTE>* message, DWORD i, DWORD index, const char* oid,
                      std::span<const BYTE> value) {
  return PutAttribute(message, i, index, oid, value);
}

}  // namespace vardec::cades
