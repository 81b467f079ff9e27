// The archive-time-stamp imprint of CCryptHash: a fixed sequence of spans of one signed
// message, fed into one digest without copying the message.
#include <span>

#include "asn1/asn_signed_data.h"
#include "crypto/engine/ccrypt_hash.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/time_stamp_tokens.h"
#include "crypto/engine/vd_enums.h"

namespace {

// FeedElement: the whole element as encoded (tag and length octets included).
DWORD FeedElement(CCryptHash& hash, const CAsn& element) {
  return hash.Update(element.data, element.length);
}

// CheckArchiveToken: in selective mode, an archive time stamp attribute met must hold a token.
DWORD CheckArchiveToken(const CAsnAttribute& attribute) {
  const CAsnBlob first = attribute.values.GetAt(0);
  std::unique_ptr<TimeStampObject> token;
  return static_cast<DWORD>(vardec::ReadTimeStampToken(
      std::span<const BYTE>(first.data, first.data ? first.length : 0), &token));
}

}  // namespace

// The input of the archive-time-stamp-v2 attribute (ETSI TS 101 733, 6.4.1, as this module
// builds it): encapContentInfo, the detached content when there is one, certificates, crls, the
// signer from version to signature, then its unsigned attributes in encoded order.
DWORD CCryptHash::ComputeArchiveTimeStampImprint(const CAsnContentInfo<CAsnSignedData>& contentInfo,
                                                 DWORD flags, DWORD signatory, DWORD excluded,
                                                 bool selective,
                                                 const TimeStampObject* /*reference*/) {
  const CAsnSignedData& signed_data = contentInfo.content.inner;
  if (signatory >= signed_data.signerInfos.elements.size()) return kMsgNoSignatory;
  const CAsnSignerInfo signer = signed_data.signerInfos.GetAt(signatory);
  const BYTE* signer_begin = nullptr;
  DWORD signer_size = 0;
  if (!signer.ContentSpan(&signer_begin, &signer_size)) return kMsgNoSignatory;

  DWORD e = FeedElement(*this, signed_data.encapContentInfo);
  if (e) return e;
  const bool has_content = signed_data.encapContentInfo.eContent.data != nullptr;
  if (flags & vdDetached) {
    if (has_content) return kMsgNotDetachedSignature;
    const CCryptoContext& engine = vardec::Engine();
    e = Update(engine.lastMessage.get(), engine.lastMessageLength);
    if (e) return e;
  } else if (!has_content) {
    return kMsgMessageHasNoData;
  }
  if (signed_data.certificates.data && (e = FeedElement(*this, signed_data.certificates))) return e;
  if (signed_data.crls.data && (e = FeedElement(*this, signed_data.crls))) return e;
  if ((e = Update(signer_begin, signer_size))) return e;

  if (!selective) {
    const BYTE* attrs_begin = nullptr;
    DWORD attrs_size = 0;
    if (signer.UnsignedAttrsSpan(&attrs_begin, &attrs_size) &&
        (e = Update(attrs_begin, attrs_size)))
      return e;
    return Finish();
  }
  // Selective: what the signer held when the excluded stamp was made, which is every attribute
  // before it. Attributes are only ever appended, and a token replaced keeps its place, so
  // whatever follows it (later stamps, validation data, a second signature time stamp) came
  // after; times are no guide, as a TSA's clock may stand still or go back.
  const std::vector<CAsnAttribute>& attributes = signer.unsignedAttrs.elements;
  for (size_t j = 0; j < attributes.size() && j < excluded; ++j) {
    if (attributes[j].type.Is(kAsnOidArchiveTimeStampV2) &&
        (e = CheckArchiveToken(attributes[j])))
      return e;
    if ((e = FeedElement(*this, attributes[j]))) return e;
  }
  return Finish();
}

DWORD CCryptHash::ComputeArchiveTimeStampImprintByNumber(
    SHORT number, const CAsnContentInfo<CAsnSignedData>& contentInfo, DWORD flags, DWORD signatory,
    DWORD excluded, bool selective, const TimeStampObject* reference) {
  const DWORD e = BeginByNumber(number);
  return e ? e
           : ComputeArchiveTimeStampImprint(contentInfo, flags, signatory, excluded, selective,
                                            reference);
}

DWORD CCryptHash::ComputeArchiveTimeStampImprintByOid(
    const char* oid, const CAsnContentInfo<CAsnSignedData>& contentInfo, DWORD flags,
    DWORD signatory, DWORD excluded, bool selective, const TimeStampObject* reference) {
  const DWORD e = BeginByOid(oid);
  return e ? e
           : ComputeArchiveTimeStampImprint(contentInfo, flags, signatory, excluded, selective,
                                            reference);
}
