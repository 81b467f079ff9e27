// BuildSignedData and AddSignersToMessage on the one DER builder and the edits.
#include "crypto/cms/signed_data_builder.h"

#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "asn1/asn_oids.h"
#include "asn1/der_builder.h"
#include "asn1/der_reader.h"
#include "crypto/cms/digest.h"
#include "crypto/cms/signed_data_edit.h"
#include "crypto/cms/signed_message.h"
#include "crypto/cms/signer_sign.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/sys/file_time.h"

namespace vardec::cms {
namespace {

using ByteVector = std::vector<BYTE>;

// ContentDigest: the digest of the signed content, computed ahead or now.
LONG ContentDigest(const SignerInput& s, Bytes signed_bytes, OSSL_LIB_CTX* libctx,
                   ByteVector* digest) {
  if (!s.contentDigest.empty() && s.contentData == signed_bytes.data() &&
      s.contentSize == signed_bytes.size()) {
    *digest = s.contentDigest;
    return kMsgSuccess;
  }
  return DigestByOid(libctx, s.digestOid, signed_bytes, digest) ? kMsgSuccess
                                                                : kMsgUnsupportedAlgorithm;
}

// SignerInfo ::= SEQUENCE { version CMSVersion (1), sid IssuerAndSerialNumber,
//   digestAlgorithm, signedAttrs [0] IMPLICIT SET OF Attribute, signatureAlgorithm,
//   signature OCTET STRING }
// over `digest` of content of type `content_type`.
LONG SignerInfo(const SignerInput& s, const char* content_type, Bytes digest, OSSL_LIB_CTX* libctx,
                ByteVector* out) {
  if (s.cert == nullptr || s.cert->x509() == nullptr) return kMsgInternalError;
  std::vector<ByteVector> attrs = s.attributes;
  attrs.push_back(Attribute(kAsnOidContentTypeAttr, asn1::EncodeOid(content_type)));
  attrs.push_back(Attribute(kAsnOidMessageDigestAttr, asn1::Encode([&](asn1::DerBuilder& b) {
                              b.AddPrimitive(kAsnTagOctetString, digest);
                            })));
  // The signature covers the attributes with the SET tag; the message carries them as [0].
  ByteVector set =
      asn1::Encode([&](asn1::DerBuilder& b) { b.AddSetOf(kAsnTagSet, std::move(attrs)); });
  ByteVector signature, sig_alg;
  if (LONG e = SignSignedAttributes(s.key, s.digestOid, s.signatureOid, set, libctx, &signature,
                                    &sig_alg)) {
    return e;
  }
  set[0] = AsnContextTag(0);
  const ByteVector name =
      platform::crypt::ToDer(i2d_X509_NAME, X509_get_issuer_name(s.cert->x509()));
  const ByteVector serial =
      platform::crypt::ToDer(i2d_ASN1_INTEGER, X509_get0_serialNumber(s.cert->x509()));
  const ByteVector digest_alg = AlgorithmWithNull(s.digestOid);
  if (digest_alg.empty() || sig_alg.empty()) return kMsgUnsupportedAlgorithm;
  if (name.empty() || serial.empty()) return kMsgSigningError;
  *out = asn1::Encode([&](asn1::DerBuilder& b) {
    b.Add(kAsnTagSequence, [&](asn1::DerBuilder& si) {
      si.AddUnsigned(1);
      si.Add(kAsnTagSequence, [&](asn1::DerBuilder& sid) {
        sid.AddEncoded(name);
        sid.AddEncoded(serial);
      });
      si.AddEncoded(digest_alg);
      si.AddEncoded(set);
      si.AddEncoded(sig_alg);
      si.AddPrimitive(kAsnTagOctetString, signature);
    });
  });
  return out->empty() ? kMsgOutOfMemory : kMsgSuccess;
}

// SignerInfos: the SignerInfo of every signer, in order.
LONG SignerInfos(std::span<const SignerInput> signers, const char* content_type, Bytes signed_bytes,
                 OSSL_LIB_CTX* libctx, std::vector<ByteVector>* out) {
  for (const SignerInput& s : signers) {
    ByteVector digest;
    if (LONG e = ContentDigest(s, signed_bytes, libctx, &digest)) return e;
    ByteVector info;
    if (LONG e = SignerInfo(s, content_type, digest, libctx, &info)) return e;
    out->push_back(std::move(info));
  }
  return kMsgSuccess;
}

// AddUnique: appends `element` to *list unless an equal one is there.
void AddUnique(std::vector<ByteVector>* list, ByteVector element) {
  if (std::find(list->begin(), list->end(), element) == list->end())
    list->push_back(std::move(element));
}

}  // namespace

std::vector<BYTE> Attribute(const char* oid, std::span<const BYTE> value) {
  return asn1::Encode([&](asn1::DerBuilder& b) {
    b.Add(kAsnTagSequence, [&](asn1::DerBuilder& attr) {
      attr.AddOid(oid);
      attr.Add(kAsnTagSet, [&](asn1::DerBuilder& values) { values.AddEncoded(value); });
    });
  });
}

std::vector<BYTE> SigningTimeValue(const FILETIME& utc) {
  SYSTEMTIME st{};
  if (!FileTimeToSystemTime(&utc, &st)) return {};
  char text[24];
  const bool utc_time = st.wYear >= 1950 && st.wYear <= 2049;
  const int n = utc_time
                    ? std::snprintf(text, sizeof text, "%02u%02u%02u%02u%02u%02uZ", st.wYear % 100u,
                                    st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond)
                    : std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02uZ", st.wYear,
                                    st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
  if (n <= 0 || n >= static_cast<int>(sizeof text)) return {};
  return asn1::Encode([&](asn1::DerBuilder& b) {
    b.AddPrimitive(utc_time ? kAsnTagUtcTime : kAsnTagGeneralizedTime,
                   Bytes(reinterpret_cast<const BYTE*>(text), static_cast<size_t>(n)));
  });
}

namespace {

// BuildWith: the signedData ContentInfo over `content` in a builder handed to `done`, which
// writes it out while every piece it borrows is still alive; 0 or done's number.
template <class Done>
LONG BuildWith(std::span<const SignerInput> signers,
               std::span<const std::vector<BYTE>* const> certs, std::span<const BYTE> content,
               bool detached, bool tst_info, OSSL_LIB_CTX* libctx, Done&& done) {
  const char* content_type = tst_info ? kAsnOidTstInfo : kAsnOidData;
  Bytes signed_bytes = content;
  if (tst_info) {
    // The given bytes are an OCTET STRING element; its contents are what is signed.
    Bytes rest = content;
    asn1::Tlv octets;
    if (!asn1::ReadTlvExpecting(&rest, kAsnTagOctetString, &octets) || !rest.empty() ||
        octets.content.data() + octets.content.size() != content.data() + content.size()) {
      return kMsgInternalError;
    }
    signed_bytes = octets.content;
  }
  std::vector<ByteVector> infos;
  if (LONG e = SignerInfos(signers, content_type, signed_bytes, libctx, &infos)) return e;
  std::vector<ByteVector> algs;
  for (const SignerInput& s : signers) AddUnique(&algs, AlgorithmWithNull(s.digestOid));

  // ContentInfo ::= SEQUENCE { contentType, content [0] EXPLICIT SignedData }
  // SignedData ::= SEQUENCE { version, digestAlgorithms, encapContentInfo,
  //   certificates [0] IMPLICIT OPTIONAL, signerInfos }
  asn1::DerBuilder b;
  b.Add(kAsnTagSequence, [&](asn1::DerBuilder& ci) {
    ci.AddOid(kAsnOidSignedData);
    ci.Add(AsnContextTag(0), [&](asn1::DerBuilder& explicit_content) {
      explicit_content.Add(kAsnTagSequence, [&](asn1::DerBuilder& sd) {
        // Version 3 when the content is not id-data (RFC 5652 5.1), else 1.
        sd.AddUnsigned(tst_info ? 3 : 1);
        sd.AddSetOf(kAsnTagSet, std::move(algs));
        sd.Add(kAsnTagSequence, [&](asn1::DerBuilder& encap) {
          encap.AddOid(content_type);
          if (detached) return;
          encap.Add(AsnContextTag(0), [&](asn1::DerBuilder& e) {
            if (tst_info) {
              e.AddBorrowedEncoded(content);
            } else {
              e.AddBorrowedPrimitive(kAsnTagOctetString, content);
            }
          });
        });
        if (!certs.empty()) {
          sd.Add(AsnContextTag(0), [&](asn1::DerBuilder& set) {
            for (const std::vector<BYTE>* c : certs) set.AddBorrowedEncoded(*c);
          });
        }
        sd.Add(kAsnTagSet, [&](asn1::DerBuilder& set) {
          for (const ByteVector& i : infos) set.AddBorrowedEncoded(i);
        });
      });
    });
  });
  return done(b);
}

}  // namespace

LONG BuildSignedData(std::span<const SignerInput> signers,
                     std::span<const std::vector<BYTE>* const> certs, std::span<const BYTE> content,
                     bool detached, bool tst_info, OSSL_LIB_CTX* libctx, std::vector<BYTE>* out) {
  out->clear();
  return BuildWith(signers, certs, content, detached, tst_info, libctx,
                   [out](const asn1::DerBuilder& b) {
                     return b.Finish(out) ? kMsgSuccess : kMsgOutOfMemory;
                   });
}

LONG BuildSignedData(std::span<const SignerInput> signers,
                     std::span<const std::vector<BYTE>* const> certs, std::span<const BYTE> content,
                     bool detached, bool tst_info, OSSL_LIB_CTX* libctx,
                     const asn1::DerSink& sink) {
  return BuildWith(signers, certs, content, detached, tst_info, libctx,
                   [&sink](const asn1::DerBuilder& b) -> LONG {
                     if (!b.ok()) return kMsgOutOfMemory;
                     return b.WriteTo(sink) ? kMsgSuccess : kMsgFileCreateFailed;
                   });
}

namespace {

// ContentMatches: 0 when the existing message's content (or, without one, its signers) is over
// `data`, else its refusal: 24 for an attached addition without content, 37 for other data.
LONG ContentMatches(const SignedMessage& msg, Bytes data, bool detached,
                    const AddSignersHooks& hooks) {
  if (msg.HasContent()) {
    // A message that carries its content holds the signed data whatever the caller's flag:
    // a signer added over other data would be a signature of nothing the file holds.
    if (!detached && msg.Content().empty()) return kMsgMessageHasNoData;
    return std::ranges::equal(msg.Content(), data) ? kMsgSuccess : kMsgOtherDataSignatureRefused;
  }
  if (!detached) return kMsgMessageHasNoData;
  if (msg.SignerCount() == 0) return kMsgSuccess;
  return hooks.existingSignersCover && hooks.existingSignersCover(msg, data)
             ? kMsgSuccess
             : kMsgOtherDataSignatureRefused;
}

// Current: the top-level element `which` of `msg` with `edits`: the edit's element when one
// names it, else the message's own `element`.
Bytes Current(std::span<const TopLevelEdit> edits, TopLevel which, const CAsn& element) {
  for (const TopLevelEdit& e : edits) {
    if (e.which == which) return e.element;
  }
  return ElementOf(element);
}

// CompletedSignerInfos: *infos as `complete` leaves them in a message that is `msg` with `edits`
// and only *infos as its signers; what the completion may change is their unsigned attributes,
// so a changed count, content, certificate or crl element is 23.
LONG CompletedSignerInfos(const SignedMessage& msg, std::span<const TopLevelEdit> edits,
                          const AddSignersHooks::CompleteFn& complete,
                          std::vector<ByteVector>* infos) {
  ByteVector set = asn1::Encode([&](asn1::DerBuilder& b) {
    b.Add(kAsnTagSet, [&](asn1::DerBuilder& s) {
      for (const ByteVector& i : *infos) s.AddEncoded(i);
    });
  });
  if (set.empty()) return kMsgOutOfMemory;
  std::vector<TopLevelEdit> all(edits.begin(), edits.end());
  all.push_back({TopLevel::kSignerInfos, set});
  ByteVector work;
  if (!EditTopLevel(msg, all, &work)) return kMsgOutOfMemory;
  // The edits keep every other byte, so these are the elements `work` holds.
  const CAsnSignedData& sd = msg.signedData();
  const Bytes encap = Current(edits, TopLevel::kEncapContentInfo, sd.encapContentInfo);
  const Bytes certs = Current(edits, TopLevel::kCertificates, sd.certificates);
  const Bytes crls = Current(edits, TopLevel::kCrls, sd.crls);
  if (LONG e = complete(&work)) return e;
  DWORD error = 0;
  std::unique_ptr<SignedMessage> after = SignedMessage::Parse(work, &error);
  if (!after || after->SignerCount() != infos->size()) return kMsgDecodeFailed;
  const CAsnSignedData& a = after->signedData();
  if (!std::ranges::equal(ElementOf(a.encapContentInfo), encap) ||
      !std::ranges::equal(ElementOf(a.certificates), certs) ||
      !std::ranges::equal(ElementOf(a.crls), crls))
    return kMsgDecodeFailed;
  for (std::size_t j = 0; j < infos->size(); ++j) {
    const Bytes element = after->Signer(j)->element;
    (*infos)[j].assign(element.begin(), element.end());
  }
  return kMsgSuccess;
}

}  // namespace

LONG AddSignersToMessage(std::span<const BYTE> message, std::span<const SignerInput> signers,
                         std::span<const std::vector<BYTE>* const> certs,
                         std::span<const BYTE> data, bool detached, OSSL_LIB_CTX* libctx,
                         std::vector<BYTE>* out, const AddSignersHooks& hooks) {
  out->clear();
  DWORD error = 0;
  std::unique_ptr<SignedMessage> msg = SignedMessage::Parse(message, &error);
  if (!msg) return error == kAsnNoMemory ? kMsgOutOfMemory : kMsgDecodeFailed;
  const bool tst_info = msg->ContentType() == kAsnOidTstInfo;
  if (!tst_info && msg->ContentType() != kAsnOidData) return kMsgDecodeFailed;
  if (LONG e = ContentMatches(*msg, data, detached, hooks)) return e;

  const CAsnSignedData& sd = msg->signedData();
  std::vector<TopLevelEdit> edits;
  // digestAlgorithms: the message's own, then the new ones it lacks.
  std::vector<ByteVector> algs;
  for (const auto& a : sd.digestAlgorithms.elements) {
    const Bytes bytes = ElementOf(a);
    algs.emplace_back(bytes.begin(), bytes.end());
  }
  const size_t own_algs = algs.size();
  for (const SignerInput& s : signers) AddUnique(&algs, AlgorithmWithNull(s.digestOid));
  ByteVector alg_set;
  if (algs.size() != own_algs) {
    alg_set = asn1::Encode([&](asn1::DerBuilder& b) {
      b.Add(kAsnTagSet, [&](asn1::DerBuilder& set) {
        for (const ByteVector& a : algs) set.AddEncoded(a);
      });
    });
    if (alg_set.empty()) return kMsgOutOfMemory;
    edits.push_back({TopLevel::kDigestAlgorithms, alg_set});
  }
  // certificates: the message's own bytes, then each certificate it lacks.
  std::vector<ByteVector> cert_list;
  for (const auto& c : sd.certificates.elements) {
    const Bytes bytes = ElementOf(c);
    cert_list.emplace_back(bytes.begin(), bytes.end());
  }
  const size_t own_certs = cert_list.size();
  for (const std::vector<BYTE>* c : certs) AddUnique(&cert_list, *c);
  ByteVector cert_set;
  if (cert_list.size() != own_certs) {
    // An archive time stamp already in the file stamps the certificates as they are: adding
    // one would break it, and leaving the new signer's out would make it unverifiable there.
    if (HasArchiveTimeStamp(*msg)) return kMsgDecodeFailed;
    cert_set = asn1::Encode([&](asn1::DerBuilder& b) {
      b.Add(AsnContextTag(0), [&](asn1::DerBuilder& set) {
        for (const ByteVector& c : cert_list) set.AddEncoded(c);
      });
    });
    if (cert_set.empty()) return kMsgOutOfMemory;
    edits.push_back({TopLevel::kCertificates, cert_set});
  }

  std::vector<ByteVector> infos;
  if (LONG e = SignerInfos(signers, tst_info ? kAsnOidTstInfo : kAsnOidData, data, libctx, &infos))
    return e == kMsgUnsupportedAlgorithm || e == kMsgOutOfMemory ? e : kMsgDecodeFailed;
  if (hooks.completeNewSigners) {
    if (LONG e = CompletedSignerInfos(*msg, edits, hooks.completeNewSigners, &infos)) return e;
  }
  return AddSignerInfos(*msg, infos, edits, out) ? kMsgSuccess : kMsgOutOfMemory;
}

}  // namespace vardec::cms
