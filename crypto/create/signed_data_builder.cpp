// SignedData builder and editor: SignerInfos, the message around them, and adding SignerInfos
// into an existing message.
#include "crypto/create/signed_data_builder.h"

#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "asn1/asn_signed_data.h"
#include "crypto/create/der_writer.h"
#include "crypto/engine/ccrypt_hash.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/sys/file_time.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace vardec {
namespace {

using der::Bytes;

// The ECDSA signature algorithm for a digest OID; null for a digest ECDSA is not used with.
const char* EcdsaOidFor(const std::string& digest) {
  static constexpr struct {
    const char* digest;
    const char* signature;
  } kTable[] = {
      {"1.3.14.3.2.26", "1.2.840.10045.4.1"},
      {"2.16.840.1.101.3.4.2.4", "1.2.840.10045.4.3.1"},
      {"2.16.840.1.101.3.4.2.1", "1.2.840.10045.4.3.2"},
      {"2.16.840.1.101.3.4.2.2", "1.2.840.10045.4.3.3"},
      {"2.16.840.1.101.3.4.2.3", "1.2.840.10045.4.3.4"},
  };
  // An exact string comparison over the table. A digest not listed gives null, and Sign then
  // returns 42.
  for (const auto& row : kTable)
    if (digest == row.digest) return row.signature;
  return nullptr;
}

// Digest: the digest of `bytes` with the algorithm of `oid`. 0, 42 or CCryptHash's numbers.
LONG Digest(const std::string& oid, std::span<const BYTE> bytes, Bytes* out) {
  // ComputeByOid takes a DWORD length, so larger inputs are refused with 2.
  if (bytes.size() > 0xFFFFFFFFu) return 2;
  CCryptHash hash;
  const DWORD e = hash.ComputeByOid(oid.c_str(), bytes.data(), static_cast<DWORD>(bytes.size()));
  if (e) return static_cast<LONG>(e);
  out->assign(hash.HashValue(), hash.HashValue() + hash.HashValueLength());
  return 0;
}

// Sign: the raw signature over `to_be_signed` (the DER signed attributes) and the signature
// algorithm element. 0; 42; 13 with the last error set.
LONG Sign(const SignerInput& s, std::span<const BYTE> to_be_signed, Bytes* signature,
          Bytes* algorithm) {
  Bytes digest;
  // The digest is taken before the key is checked, so an unknown digest OID fails even without a
  // key.
  if (LONG e = Digest(s.digestOid, to_be_signed, &digest)) return e;
  if (s.key == nullptr) {
    SetLastError(static_cast<DWORD>(NTE_NO_KEY));
    return 13;
  }
  const int type = EVP_PKEY_get_base_id(s.key);
  Bytes input;
  // An RSA key signs a DigestInfo with PKCS#1 v1.5 padding. An EC key signs the bare digest. Any
  // other key type sets NTE_BAD_ALGID and returns 42.
  if (type == EVP_PKEY_RSA) {
    // DigestInfo ::= SEQUENCE { digestAlgorithm, digest OCTET STRING }, signed with PKCS#1 v1.5.
    Bytes alg = der::AlgorithmWithNull(s.digestOid);
    if (alg.empty()) return 42;
    Bytes octets = der::Element(0x04, digest);
    input = der::Element(0x30, der::Concat({alg, octets}));
    *algorithm = der::AlgorithmWithNull(s.signatureOid.empty() ? kOidRsaEncryption
                                                                : s.signatureOid);
  } else if (type == EVP_PKEY_EC) {
    const char* oid = EcdsaOidFor(s.digestOid);
    if (oid == nullptr) return 42;
    input = digest;
    *algorithm = der::Element(0x30, der::Oid(oid));
  } else {
    SetLastError(static_cast<DWORD>(NTE_BAD_ALGID));
    return 42;
  }
  platform::crypt::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(s.key, nullptr));
  size_t length = 0;
  bool ok = ctx && EVP_PKEY_sign_init(ctx.get()) == 1;
  if (ok && type == EVP_PKEY_RSA)
    ok = EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1;
  // The first call, with a null buffer, gives the maximum length; the second writes the signature
  // and updates length, and the resize trims to what was actually written.
  ok = ok && EVP_PKEY_sign(ctx.get(), nullptr, &length, input.data(), input.size()) == 1;
  if (ok) {
    signature->resize(length);
    ok = EVP_PKEY_sign(ctx.get(), signature->data(), &length, input.data(), input.size()) == 1;
    signature->resize(length);
  }
  // Any failure, or an empty signature, sets NTE_BAD_SIGNATURE and returns 13.
  if (!ok || signature->empty()) {
    SetLastError(static_cast<DWORD>(NTE_BAD_SIGNATURE));
    return 13;
  }
  return 0;
}

// IssuerAndSerial: SEQUENCE { issuer Name, serialNumber } of a certificate as encoded in it.
Bytes IssuerAndSerial(const platform::crypt::CertContext& cert) {
  // Issuer and serial are re-encoded from the parsed certificate; if either is empty the result is
  // empty, and SignerInfo returns 13.
  const Bytes name = platform::crypt::ToDer(i2d_X509_NAME, X509_get_issuer_name(cert.x509()));
  const Bytes serial =
      platform::crypt::ToDer(i2d_ASN1_INTEGER, X509_get0_serialNumber(cert.x509()));
  if (name.empty() || serial.empty()) return {};
  return der::Element(0x30, der::Concat({name, serial}));
}

// SignerInfo: one SignerInfo element (version 1, issuer and serial) over `digest` of content
// of type `content_type`.
LONG SignerInfo(const SignerInput& s, const char* content_type, std::span<const BYTE> digest,
                Bytes* out) {
  // A missing certificate gives 6 before anything is signed.
  if (s.cert == nullptr || s.cert->x509() == nullptr) return 6;
  // The caller's attributes are copied and the content-type and message-digest attributes
  // appended; SortedSetOf orders them as a DER SET OF needs, since the signature covers exactly
  // this encoding.
  std::vector<Bytes> attrs = s.attributes;
  attrs.push_back(Attribute(kOidContentTypeAttr, der::Oid(content_type)));
  attrs.push_back(Attribute(kOidMessageDigestAttr, der::Element(0x04, digest)));
  // The signature covers the attributes with the SET tag; the message carries them as [0].
  Bytes set = der::Element(0x31, der::SortedSetOf(std::move(attrs)));
  Bytes signature, sig_alg;
  if (LONG e = Sign(s, set, &signature, &sig_alg)) return e;
  // Only the tag byte changes; the length and contents stay identical, so the carried [0]
  // attributes still match the signed SET bytes.
  set[0] = 0xA0;
  static constexpr BYTE kVersion1[] = {0x02, 0x01, 0x01};
  Bytes sid = IssuerAndSerial(*s.cert);
  Bytes digest_alg = der::AlgorithmWithNull(s.digestOid);
  if (digest_alg.empty() || sig_alg.empty()) return 42;
  // The issuer-and-serial check comes after signing, so a key is used even when this element later
  // fails.
  if (sid.empty()) return 13;
  Bytes sig = der::Element(0x04, signature);
  *out = der::Element(0x30, der::Concat({kVersion1, sid, digest_alg, set, sig_alg, sig}));
  return 0;
}

// SignerInfos: the SignerInfo of every signer, in order.
LONG SignerInfos(std::span<const SignerInput> signers, const char* content_type,
                 std::span<const BYTE> signed_bytes, std::vector<Bytes>* out) {
  for (const SignerInput& s : signers) {
    Bytes digest;
    // A precomputed digest is reused only when it was taken over this very buffer, same pointer
    // and size; otherwise each signer digests the bytes with its own digest OID.
    if (!s.contentDigest.empty() && s.contentData == signed_bytes.data() &&
        s.contentSize == signed_bytes.size()) {
      digest = s.contentDigest;
    } else if (LONG e = Digest(s.digestOid, signed_bytes, &digest)) {
      return e;
    }
    Bytes info;
    if (LONG e = SignerInfo(s, content_type, digest, &info)) return e;
    out->push_back(std::move(info));
  }
  return 0;
}

// AddUnique: appends `element` to *list unless an equal one is there.
void AddUnique(std::vector<Bytes>* list, Bytes element) {
  // A byte-wise linear search that keeps the first occurrence and the insertion order.
  if (std::find(list->begin(), list->end(), element) == list->end())
    list->push_back(std::move(element));
}

// ElementBytes: the bytes of a decoded element (empty when absent).
std::span<const BYTE> ElementBytes(const CAsn& a) {
  // An absent element yields an empty span, so callers that concatenate simply skip it.
  return a.data ? std::span<const BYTE>(a.data, a.length) : std::span<const BYTE>();
}

}  // namespace

// Builds SEQUENCE { type OID, SET { value } }; `value` must already be one complete DER element,
// which becomes the attribute's single value.
std::vector<BYTE> Attribute(const char* oid, std::span<const BYTE> value) {
  Bytes id = der::Oid(oid);
  Bytes set = der::Element(0x31, value);
  return der::Element(0x30, der::Concat({id, set}));
}

std::vector<BYTE> SigningTimeValue(const FILETIME& utc) {
  SYSTEMTIME st{};
  if (!FileTimeToSystemTime(&utc, &st)) return {};
  char text[24];
  // Years 1950..2049 use UTCTime (tag 0x17) with the year's last two digits; other years use
  // GeneralizedTime (0x18) with four. Both end in Z.
  const bool utc_time = st.wYear >= 1950 && st.wYear <= 2049;
  const int n = utc_time ? std::snprintf(text, sizeof text, "%02u%02u%02u%02u%02u%02uZ",
                                         st.wYear % 100u, st.wMonth, st.wDay, st.wHour,
                                         st.wMinute, st.wSecond)
                         : std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02uZ",
                                         st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                                         st.wSecond);
  // n excludes the terminator; an n that reaches the buffer size means truncation, and the result
  // is empty.
  if (n <= 0 || n >= static_cast<int>(sizeof text)) return {};
  return der::Element(utc_time ? 0x17 : 0x18,
                      std::span<const BYTE>(reinterpret_cast<const BYTE*>(text), n));
}

// Every length is computed first and the buffer reserved once; headers and content are then
// written straight into out, so the content is never copied into an intermediate element.
LONG BuildSignedData(std::span<const SignerInput> signers,
                     std::span<const std::vector<BYTE>* const> certs,
                     std::span<const BYTE> content, bool detached, bool tst_info,
                     std::vector<BYTE>* out) {
  out->clear();
  const char* content_type = tst_info ? kOidTstInfo : kOidData;
  std::span<const BYTE> signed_bytes = content;
  if (tst_info) {
    // The given bytes are an OCTET STRING element; its contents are what is signed.
    BYTE tag = 0;
    std::uint64_t n = 0;
    std::size_t h = 0;
    // With tst_info the content must be exactly one OCTET STRING element, or 6 is returned. A
    // 2-byte header with n of 3 gives a content size of 5, and only the 3 bytes after the header
    // are digested.
    if (!der::ReadHeader(content.data(), content.size(), &tag, &n, &h) || tag != 0x04 ||
        h + n != content.size())
      return 6;
    signed_bytes = content.subspan(h);
  }
  std::vector<Bytes> infos;
  if (LONG e = SignerInfos(signers, content_type, signed_bytes, &infos)) return e;

  std::vector<Bytes> algs;
  // Signers that share a digest OID contribute one algorithm entry.
  for (const SignerInput& s : signers) AddUnique(&algs, der::AlgorithmWithNull(s.digestOid));
  Bytes digest_algs = der::Element(0x31, der::SortedSetOf(algs));
  // Version 3 when the content is not id-data (RFC 5652 5.1), else 1.
  const BYTE version[] = {0x02, 0x01, static_cast<BYTE>(tst_info ? 3 : 1)};
  Bytes type_oid = der::Oid(content_type);

  // encapContentInfo, the content written straight into the final buffer.
  const std::uint64_t octets_length =
      detached ? 0 : (tst_info ? content.size() : der::HeaderSize(content.size()) + content.size());
  const std::uint64_t tagged_length = detached ? 0 : der::HeaderSize(octets_length) + octets_length;
  const std::uint64_t encap_content = type_oid.size() + tagged_length;
  const std::uint64_t encap_length = der::HeaderSize(encap_content) + encap_content;

  Bytes cert_set;
  for (const std::vector<BYTE>* c : certs) cert_set.insert(cert_set.end(), c->begin(), c->end());
  // Certificates are concatenated in the given order without removing duplicates; the [0] element
  // is left out when none are given.
  Bytes cert_element = certs.empty() ? Bytes() : der::Element(0xA0, cert_set);
  Bytes infos_concat;
  for (const Bytes& i : infos) infos_concat.insert(infos_concat.end(), i.begin(), i.end());
  // SignerInfos go into the SET in signer order, not sorted.
  Bytes infos_element = der::Element(0x31, infos_concat);

  const std::uint64_t sd_content = sizeof version + digest_algs.size() + encap_length +
                                   cert_element.size() + infos_element.size();
  const std::uint64_t sd_length = der::HeaderSize(sd_content) + sd_content;
  Bytes ci_oid = der::Oid(kOidSignedDataType);
  const std::uint64_t ci_content = ci_oid.size() + der::HeaderSize(sd_length) + sd_length;
  const std::uint64_t total = der::HeaderSize(ci_content) + ci_content;
  // A failed reservation returns 2; the inserts below then stay within the reserved size.
  try {
    out->reserve(total);
  } catch (const std::bad_alloc&) {
    return 2;
  }
  // This write order must mirror the length computation above; a change to one side without the
  // other makes the headers disagree with the bytes.
  der::AppendHeader(out, 0x30, ci_content);
  out->insert(out->end(), ci_oid.begin(), ci_oid.end());
  der::AppendHeader(out, 0xA0, sd_length);
  der::AppendHeader(out, 0x30, sd_content);
  out->insert(out->end(), version, version + sizeof version);
  out->insert(out->end(), digest_algs.begin(), digest_algs.end());
  der::AppendHeader(out, 0x30, encap_content);
  out->insert(out->end(), type_oid.begin(), type_oid.end());
  if (!detached) {
    der::AppendHeader(out, 0xA0, octets_length);
    // TSTInfo content already carries its OCTET STRING header.
    if (!tst_info) der::AppendHeader(out, 0x04, content.size());
    out->insert(out->end(), content.begin(), content.end());
  }
  out->insert(out->end(), cert_element.begin(), cert_element.end());
  out->insert(out->end(), infos_element.begin(), infos_element.end());
  return 0;
}

// Decodes the existing message, which must carry data or TSTInfo (else 23). An attached message's
// embedded content must equal `data`: absent or empty gives 24, a mismatch 37. The SignedData is
// rebuilt around the new SignerInfos, copying the original version, encapContentInfo and crls
// bytes unchanged.
LONG AddSignersToMessage(std::span<const BYTE> message, std::span<const SignerInput> signers,
                         std::span<const std::vector<BYTE>* const> certs,
                         std::span<const BYTE> data, bool detached, std::vector<BYTE>* out) {
  out->clear();
  CAsnContentInfo<CAsnSignedData> ci;
  if (ci.DecodeAt(message.data(), message.size(), 1, 0) != 0) return 23;
  const CAsnSignedData& sd = ci.content.inner;
  const bool tst_info = sd.encapContentInfo.eContentType.Is(kOidTstInfo);
  if (!tst_info && !sd.encapContentInfo.eContentType.Is(kOidData)) return 23;
  if (!detached) {
    const CAsnOctetString& octets = sd.encapContentInfo.eContent.inner;
    const std::uint64_t size = sd.encapContentInfo.eContent.data ? octets.ValueSize() : 0;
    if (size == 0) return 24;
    if (size != data.size()) return 37;
    Bytes content(size);
    octets.CopyValue(content.data());
    if (!std::equal(content.begin(), content.end(), data.begin())) return 37;
  }
  std::vector<Bytes> infos;
  if (LONG e = SignerInfos(signers, tst_info ? kOidTstInfo : kOidData, data, &infos))
    return e == 42 || e == 2 ? e : 23;

  // digestAlgorithms: the message's own, then the new ones it lacks.
  std::vector<Bytes> algs;
  for (const auto& a : sd.digestAlgorithms.elements) {
    auto b = ElementBytes(a);
    algs.emplace_back(b.begin(), b.end());
  }
  // The message's own algorithms keep their order and new ones are appended without re-sorting.
  for (const SignerInput& s : signers) AddUnique(&algs, der::AlgorithmWithNull(s.digestOid));
  Bytes alg_concat;
  for (const Bytes& a : algs) alg_concat.insert(alg_concat.end(), a.begin(), a.end());

  // certificates: the message's own bytes, then each certificate it lacks.
  std::vector<Bytes> cert_list;
  for (const auto& c : sd.certificates.elements) {
    auto b = ElementBytes(c);
    cert_list.emplace_back(b.begin(), b.end());
  }
  // A certificate already in the message, byte for byte, is not added twice.
  for (const std::vector<BYTE>* c : certs) AddUnique(&cert_list, *c);
  Bytes cert_concat;
  for (const Bytes& c : cert_list) cert_concat.insert(cert_concat.end(), c.begin(), c.end());

  Bytes info_concat;
  for (const auto& s : sd.signerInfos.elements) {
    auto b = ElementBytes(s);
    info_concat.insert(info_concat.end(), b.begin(), b.end());
  }
  for (const Bytes& i : infos) info_concat.insert(info_concat.end(), i.begin(), i.end());

  Bytes sd_content = der::Concat({ElementBytes(sd.version), der::Element(0x31, alg_concat),
                                  ElementBytes(sd.encapContentInfo)});
  // The [0] certificates element is written only when the list is non-empty; the crls element is
  // copied with its own tag, or nothing when absent.
  if (!cert_list.empty()) {
    Bytes e = der::Element(0xA0, cert_concat);
    sd_content.insert(sd_content.end(), e.begin(), e.end());
  }
  auto crls = ElementBytes(sd.crls);
  sd_content.insert(sd_content.end(), crls.begin(), crls.end());
  Bytes set = der::Element(0x31, info_concat);
  sd_content.insert(sd_content.end(), set.begin(), set.end());
  // Every outer layer is re-encoded with der::Element, so all enclosing lengths are recomputed for
  // the grown content.
  Bytes tagged = der::Element(0xA0, der::Element(0x30, sd_content));
  *out = der::Element(0x30, der::Concat({der::Oid(kOidSignedDataType), tagged}));
  return 0;
}

}  // namespace vardec
