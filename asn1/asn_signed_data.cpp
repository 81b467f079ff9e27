// Decoders of the CMS signed-data parser.
#include "asn1/asn_signed_data.h"

// Reads the SignerInfo members in order from one cursor. A failure in version, sid,
// digestAlgorithm or signatureAlgorithm clears every member and returns that error. When
// EndedParent reads the error from signedAttrs or signature as the end of this SignerInfo,
// decoding stops with success and the later members stay reset.
DWORD CAsnSignerInfo::Decode(DWORD flags, DWORD tag) {
  // A nonzero low byte of flags drops what an earlier decode left in the members before reading.
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  // Tag 0 stands for the universal SEQUENCE tag; on success the cursor points at the first content
  // octet.
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
  if (!e) e = version.DecodeChild(*this, &cursor, flags, 0);
  // sid: issuerAndSerialNumber (30) or subjectKeyIdentifier [0] (80, or A0 as some write it).
  if (!e) {
    if (*cursor == kAsnTagSequence) {
      e = SkipElement(kAsnTagSequence, true, &cursor);
    } else if (*cursor == AsnContextTag(0, false) || *cursor == AsnContextTag(0)) {
      e = SkipElement(*cursor, true, &cursor);
    } else {
      // Any other first octet rejects the signer; the table test sees an OCTET STRING sid fail
      // with 32.
      e = kAsnDecodeError;
    }
  }
  if (!e) e = digestAlgorithm.DecodeChild(*this, &cursor, flags, 0);
  if (e) {
    Clear();
    return e;
  }
  e = signedAttrs.DecodeChild(*this, &cursor, flags, AsnContextTag(0));
  // A SignerInfo that ends right after digestAlgorithm decodes with no signature, so ContentSpan
  // gives false for it.
  if (signedAttrs.EndedParent(e)) return kAsnOk;
  if (e) signedAttrs.Reset();  // absent
  e = signatureAlgorithm.DecodeChild(*this, &cursor, flags, 0);
  if (e) {
    Clear();
    return e;
  }
  e = signature.DecodeChild(*this, &cursor, flags, 0);
  if (signature.EndedParent(e)) return kAsnOk;
  if (e) signature.Reset();  // absent: the span is then undefined
  // A malformed unsignedAttrs leaves the signer without unsigned attributes.
  if (unsignedAttrs.DecodeIn(*this, cursor, flags, AsnContextTag(1))) unsignedAttrs.Reset();
  return kAsnOk;
}

bool CAsnSignerInfo::ContentSpan(const BYTE** begin, DWORD* size) const {
  // Both version and signature must have decoded, since the span runs from one to the other.
  if (!version.data || !signature.data || !begin || !size) return false;
  *begin = version.data;
  *size = static_cast<DWORD>(signature.data + signature.length - version.data);
  return true;
}

bool CAsnSignerInfo::UnsignedAttrsSpan(const BYTE** begin, DWORD* size) const {
  // A present but empty SET also gives false, since there is no first element to start from.
  if (!unsignedAttrs.data || unsignedAttrs.elements.empty() || !begin || !size) return false;
  *begin = unsignedAttrs.elements.front().data;
  *size = static_cast<DWORD>(unsignedAttrs.ContentEnd() - *begin);
  return true;
}

DWORD CAsnSignedData::Decode(DWORD flags, DWORD tag) {
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
  if (!e) e = version.DecodeChild(*this, &cursor, flags, 0);
  // digestAlgorithms must carry the universal SET tag.
  if (!e) e = digestAlgorithms.DecodeChild(*this, &cursor, flags, kAsnTagSet);
  if (!e) e = encapContentInfo.DecodeChild(*this, &cursor, flags, 0);
  // version, digestAlgorithms and encapContentInfo are required; if any is missing, this
  // SignedData is cleared and the error returned.
  if (e) {
    Clear();
    return e;
  }
  e = certificates.DecodeChild(*this, &cursor, flags, AsnContextTag(0));
  // A SignedData that ends at certificates or crls decodes with success and no signers, as the
  // table test checks.
  if (certificates.EndedParent(e)) return kAsnOk;
  if (e) certificates.Reset();  // absent
  e = crls.DecodeChild(*this, &cursor, flags, AsnContextTag(1));
  if (crls.EndedParent(e)) return kAsnOk;
  if (e) crls.Reset();  // absent
  e = signerInfos.DecodeChild(*this, &cursor, flags, kAsnTagSet);
  if (signerInfos.EndedParent(e)) e = kAsnOk;  // anything after signerInfos is not read
  // Any other error, such as one signer's own 41, clears the whole SignedData rather than leaving
  // it with fewer signers.
  if (e) Clear();
  return e;
}
