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

// ArchiveAttributeIsFed: in selective mode, whether an archive time stamp attribute goes into
// the imprint: when its token is earlier than the reference, whose attribute `before_reference`
// tells whether it precedes. Of equal times (a TSA of whole seconds stamping twice within one)
// the attribute before the reference's was there when the reference was made.
DWORD ArchiveAttributeIsFed(const CAsnAttribute& attribute, const TimeStampObject* reference,
                            bool before_reference, bool* fed) {
  const CAsnBlob first = attribute.values.GetAt(0);
  std::unique_ptr<TimeStampObject> token;
  const LONG e = vardec::ReadTimeStampToken(
      std::span<const BYTE>(first.data, first.data ? first.length : 0), &token);
  if (e) return static_cast<DWORD>(e);
  *fed = TimeStampBefore(token.get(), reference) ||
         (before_reference && !TimeStampBefore(reference, token.get()));
  return 0;
}

}  // namespace

// The input of the archive-time-stamp-v2 attribute (ETSI TS 101 733, 6.4.1, as this module
// builds it): encapContentInfo, the detached content when there is one, certificates, crls, the
// signer from version to signature, then its unsigned attributes in encoded order.
DWORD CCryptHash::ComputeArchiveTimeStampImprint(const CAsnContentInfo<CAsnSignedData>& contentInfo,
                                                 DWORD flags, DWORD signatory, DWORD excluded,
                                                 bool selective, const TimeStampObject* reference) {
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
  const std::vector<CAsnAttribute>& attributes = signer.unsignedAttrs.elements;
  for (size_t j = 0; j < attributes.size(); ++j) {
    if (j == excluded) continue;
    bool fed = true;
    if (attributes[j].type.Is(kAsnOidArchiveTimeStampV2) &&
        (e = ArchiveAttributeIsFed(attributes[j], reference, j < excluded, &fed)))
      return e;
    if (fed && (e = FeedElement(*this, attributes[j]))) return e;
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
