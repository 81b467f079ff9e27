// Encoders of the CAdES references and values, and the decoding of the revocation values.
#include "asn1/asn_cades.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// LastChain: the last simple chain of `chain`, or null when it has none.
const CAsnSimpleChainRecord* LastChain(const CAsnChainRecord& chain) {
  // A null or empty chains array gives null, which each caller turns into 31.
  return chain.chains && chain.count ? &chain.chains[chain.count - 1] : nullptr;
}

// The element's encoding is copied unchanged into the blob; a missing input or encoding pointer
// gives 31.
DWORD CopyElement(CAsnBlob& blob, const CAsnEncodedInput* der) {
  if (!der || !der->pbEncoded) return kAsnEncodeError;
  return blob.Encode(der->pbEncoded, der->cbEncoded);
}

// CrlsOf: the base and delta CRL of an element's CRL information, those present, in order.
DWORD CrlsOf(const CAsnCrlInfoRecord* revocation, const CAsnEncodedInput* out[2]) {
  // out receives at most two entries, the base CRL before the delta, skipping absent ones; a null
  // record gives 0.
  DWORD n = 0;
  if (revocation && revocation->baseCrl) out[n++] = revocation->baseCrl;
  if (revocation && revocation->deltaCrl) out[n++] = revocation->deltaCrl;
  return n;
}

}  // namespace

DWORD CAsnOtherHashAlgAndValue::Encode(const CAsnEncodedInput* context, const char* hashOid) {
  Reset();
  DWORD e = hashAlgorithm.Encode(hashOid);
  // An OID the identifier encoder cannot encode is reported as an unsupported algorithm rather
  // than as an encoding error.
  if (e == kAsnEncodeError) e = kAsnUnsupportedAlgorithm;
  if (!e) e = HashCertificate(context, hashOid, hashValue);
  // The algorithm and the hash are built first, then Build moves both into one SEQUENCE buffer;
  // any failure resets, so no half-built object remains.
  if (!e) e = Build(kAsnTagSequence, header, hashAlgorithm, hashValue);
  if (e) Reset();
  return e;
}

DWORD CAsnOtherHash::Encode(const CAsnEncodedInput* context, const char* hashOid) {
  Reset();
  // SHA-1 takes the bare hash alternative; any other OID, including null, goes through
  // OtherHashAlgAndValue, which names its algorithm.
  const bool sha1 = hashOid && std::strcmp(hashOid, kAsnOidSha1) == 0;
  DWORD e = sha1 ? HashCertificate(context, hashOid, sha1Hash) : otherHash.Encode(context, hashOid);
  if (e) {
    Reset();
    return e;
  }
  // A CHOICE has no octets of its own: the chosen alternative moves into this object's buffer.
  CAsn& chosen = sha1 ? static_cast<CAsn&>(sha1Hash) : static_cast<CAsn&>(otherHash);
  // The buffer is exactly the chosen alternative's size; after Relocate the alternative views it
  // and this object owns it, and on malloc failure Reset drops the alternative too.
  const DWORD n = chosen.length;
  BYTE* buffer = static_cast<BYTE*>(std::malloc(n));
  if (!buffer) {
    Reset();
    return kAsnNoMemory;
  }
  if (sha1) {
    sha1Hash.Relocate(buffer);
  } else {
    otherHash.Relocate(buffer);
  }
  TakeBuffer(buffer, n);
  return kAsnOk;
}

DWORD CAsnHashReference::EncodeHashSequence(CAsnLength& header, CAsnOtherHash& hash,
                                            const CAsnEncodedInput* context, const char* hashOid) {
  // The header, the hash and this object are all cleared before starting and again after a
  // failure, so the caller finds them either all built or all empty.
  header.Reset();
  Free();
  DWORD e = hash.Encode(context, hashOid);
  if (!e) e = Build(kAsnTagSequence, header, hash);
  if (e) {
    header.Reset();
    hash.Reset();
    Free();
  }
  return e;
}

DWORD EncodeFromRevocationInfo(CAsnSequence<CAsnCrlValidatedID>& ids,
                               const CAsnCrlInfoRecord* revocation, const char* hashOid) {
  const CAsnEncodedInput* crls[2];
  // One CrlValidatedID is encoded per CRL present, base before delta.
  const DWORD n = CrlsOf(revocation, crls);
  return ids.EncodeEach(
      n, [&](CAsnCrlValidatedID& id, DWORD i) { return id.Encode(crls[i], hashOid); });
}

DWORD EncodeFromCrl(CAsnSequence<CAsnCrlValidatedID>& ids, const CAsnEncodedInput* crl,
                    const char* hashOid) {
  return ids.EncodeEach(1, [&](CAsnCrlValidatedID& id, DWORD) { return id.Encode(crl, hashOid); });
}

DWORD CAsnCRLListID::EncodeFromRevocationInfo(const CAsnCrlInfoRecord* revocation,
                                              const char* hashOid) {
  Reset();
  DWORD e = ::EncodeFromRevocationInfo(crls, revocation, hashOid);
  if (!e) e = Build(kAsnTagSequence, header, crls);
  if (e) Reset();
  return e;
}

DWORD CAsnCRLListID::EncodeFromCrl(const CAsnEncodedInput* crl, const char* hashOid) {
  Reset();
  DWORD e = ::EncodeFromCrl(crls, crl, hashOid);
  if (!e) e = Build(kAsnTagSequence, header, crls);
  if (e) Reset();
  return e;
}

DWORD EncodeFromRevocationInfo(CAsnTag<AsnContextTag(0), CAsnCRLListID>& tag,
                               const CAsnCrlInfoRecord* revocation, const char* hashOid) {
  tag.Reset();
  // A null revocation skips the inner list and goes straight to EncodeInner.
  DWORD e = revocation ? tag.inner.EncodeFromRevocationInfo(revocation, hashOid) : kAsnOk;
  if (!e) e = tag.EncodeInner();
  if (e) tag.Reset();
  return e;
}

DWORD EncodeFromCrl(CAsnTag<AsnContextTag(0), CAsnCRLListID>& tag, const CAsnEncodedInput* crl,
                    const char* hashOid) {
  tag.Reset();
  DWORD e = tag.inner.EncodeFromCrl(crl, hashOid);
  if (!e) e = tag.EncodeInner();
  if (e) tag.Reset();
  return e;
}

DWORD CAsnCrlOcspRef::EncodeFromRevocationInfo(const CAsnCrlInfoRecord* revocation,
                                               const char* hashOid) {
  Reset();
  // A chain element whose status came from no CRL (a root, for one) gives the empty 30 00.
  DWORD e = revocation ? ::EncodeFromRevocationInfo(crlids, revocation, hashOid) : kAsnOk;
  if (!e) e = Build(kAsnTagSequence, header, crlids);
  if (e) Reset();
  return e;
}

DWORD CAsnCrlOcspRef::EncodeFromCrl(const CAsnEncodedInput* crl, const char* hashOid) {
  Reset();
  DWORD e = ::EncodeFromCrl(crlids, crl, hashOid);
  if (!e) e = Build(kAsnTagSequence, header, crlids);
  if (e) Reset();
  return e;
}

DWORD EncodeFromCrls(CAsnSequence<CAsnCrlOcspRef>& refs, const CAsnEncodedInput* const* crls,
                     DWORD count, const char* hashOid) {
  // A zero count accepts a null array; otherwise one CrlOcspRef is encoded per entry, in array
  // order.
  if (count && !crls) return kAsnEncodeError;
  return refs.EncodeEach(
      count, [&](CAsnCrlOcspRef& ref, DWORD i) { return ref.EncodeFromCrl(crls[i], hashOid); });
}

DWORD EncodeFromChain(CAsnSequence<CAsnCrlOcspRef>& refs, const CAsnChainRecord& chain,
                      const char* hashOid) {
  refs.Reset();
  // Only the last simple chain is used, and a null element array with a non-zero count gives 31.
  const CAsnSimpleChainRecord* last = LastChain(chain);
  if (!last || (last->count && !last->elements)) return kAsnEncodeError;
  return refs.EncodeEach(last->count, [&](CAsnCrlOcspRef& ref, DWORD i) {
    return ref.EncodeFromRevocationInfo(last->elements[i].crlInfo, hashOid);
  });
}

DWORD EncodeFromChain(CAsnSequence<CAsnOtherCertID>& refs, const CAsnChainRecord& chain,
                      const char* hashOid, DWORD first) {
  refs.Reset();
  const CAsnSimpleChainRecord* last = LastChain(chain);
  // first skips leading elements: with count 3 and first 1, elements 1 and 2 are encoded, and
  // first equal to count encodes none.
  if (!last || (last->count && !last->elements) || first > last->count) return kAsnEncodeError;
  return refs.EncodeEach(last->count - first, [&](CAsnOtherCertID& id, DWORD j) {
    return id.Encode(&last->elements[first + j].certificate, hashOid);
  });
}

DWORD EncodeValues(CAsnSequence<CAsnOtherCertID>& refs, const CAsnEncodedInput* const* certs,
                   DWORD count, const char* hashOid) {
  if (count && !certs) return kAsnEncodeError;
  return refs.EncodeEach(
      count, [&](CAsnOtherCertID& id, DWORD i) { return id.Encode(certs[i], hashOid); });
}

DWORD EncodeFromChainCerts(CAsnSequence<CAsnBlob>& values, const CAsnChainRecord& chain) {
  values.Reset();
  const CAsnSimpleChainRecord* last = LastChain(chain);
  if (!last || (last->count && !last->elements)) return kAsnEncodeError;
  // Each chain certificate's encoding is copied unchanged, in chain order.
  return values.EncodeEach(last->count, [&](CAsnBlob& blob, DWORD i) {
    return CopyElement(blob, &last->elements[i].certificate);
  });
}

DWORD EncodeFromCrls(CAsnSequence<CAsnBlob>& values, const CAsnEncodedInput* const* crls,
                     DWORD count) {
  if (count && !crls) return kAsnEncodeError;
  return values.EncodeEach(count,
                           [&](CAsnBlob& blob, DWORD i) { return CopyElement(blob, crls[i]); });
}

DWORD EncodeFromChainCrls(CAsnSequence<CAsnBlob>& values, const CAsnSimpleChainRecord& chain) {
  values.Reset();
  if (chain.count && !chain.elements) return kAsnEncodeError;
  std::vector<const CAsnEncodedInput*> crls;
  // The vector gathers each element's base and delta CRLs in chain order; elements holding a base,
  // a base and delta, and nothing give three entries. Growing the vector can throw, which becomes
  // 2.
  try {
    for (DWORD i = 0; i < chain.count; ++i) {
      const CAsnEncodedInput* element_crls[2];
      const DWORD n = CrlsOf(chain.elements[i].crlInfo, element_crls);
      crls.insert(crls.end(), element_crls, element_crls + n);
    }
  } catch (const std::bad_alloc&) {
    return kAsnNoMemory;
  }
  // With no CRLs the count is 0, which EncodeFromCrls accepts with any array pointer.
  return EncodeFromCrls(values, crls.data(), static_cast<DWORD>(crls.size()));
}

DWORD EncodeFromCrls(CAsnTag<AsnContextTag(0), CAsnSequence<CAsnBlob>>& tag,
                     const CAsnEncodedInput* const* crls, DWORD count) {
  tag.Reset();
  DWORD e = EncodeFromCrls(tag.inner, crls, count);
  // The inner list is built first and then wrapped in the [0] tag; a failure resets the whole tag.
  if (!e) e = tag.EncodeInner();
  if (e) tag.Reset();
  return e;
}

DWORD EncodeFromChainCrls(CAsnTag<AsnContextTag(0), CAsnSequence<CAsnBlob>>& tag,
                          const CAsnSimpleChainRecord& chain) {
  tag.Reset();
  DWORD e = EncodeFromChainCrls(tag.inner, chain);
  if (!e) e = tag.EncodeInner();
  if (e) tag.Reset();
  return e;
}

DWORD CAsnRevocationValues::EncodeFromCrls(const CAsnEncodedInput* const* crls, DWORD count) {
  Reset();
  DWORD e = ::EncodeFromCrls(crlVals, crls, count);
  if (!e) e = Build(kAsnTagSequence, header, crlVals);
  if (e) Reset();
  return e;
}

DWORD CAsnRevocationValues::EncodeFromChainCrls(const CAsnChainRecord& chain) {
  Reset();
  const CAsnSimpleChainRecord* last = LastChain(chain);
  // A missing last chain gives 31 before anything is built.
  DWORD e = last ? ::EncodeFromChainCrls(crlVals, *last) : kAsnEncodeError;
  if (!e) e = Build(kAsnTagSequence, header, crlVals);
  if (e) Reset();
  return e;
}

DWORD CAsnRevocationValues::Decode(DWORD flags, DWORD tag) {
  // A non-zero low flag octet clears earlier values, and a tag of 0 means the universal SEQUENCE
  // identifier.
  if (flags & 0xFF) Clear();
  const BYTE* cursor = nullptr;
  DWORD e = ReadHeader(tag ? tag : kAsnTagSequence, header, &cursor, flags);
  // A RevocationValues with nothing or only OCSP values first has no crlVals for us: 32.
  if (!e) e = crlVals.DecodeIn(*this, cursor, flags, 0);
  // Any failure, whether of the header or of crlVals, clears the whole object.
  if (e) Clear();
  return e;
}
