// SignedMessage on OpenSSL's CMS structures; the digest and the signature value are checked
// here so that each signer is judged with its own digest algorithm and the content is hashed
// once in a single pass.
#include "crypto/decode/signed_message.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypt/ossl_ptr.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace vardec::decode {
namespace {

// Stores the HRESULT as the thread's last error and returns false, so callers can end with return
// Fail(...) or ok || Fail(...).
bool Fail(HRESULT code) {
  SetLastError(static_cast<DWORD>(code));
  return false;
}

using platform::crypt::EvpMdCtxPtr;
using platform::crypt::EvpMdPtr;

// The algorithm OID is written in dotted numeric form (flag 1) and used as the name for
// EVP_MD_fetch in the default library context. The result is null when the OID is absent, cannot
// be written, or names no available digest.
EvpMdPtr FetchDigest(const X509_ALGOR* alg) {
  const ASN1_OBJECT* obj = nullptr;
  X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
  char name[128];
  if (obj == nullptr || OBJ_obj2txt(name, sizeof name, obj, 1) <= 0) {
    return nullptr;
  }
  return EvpMdPtr(EVP_MD_fetch(nullptr, name, nullptr));
}

// DigestInPieces: the digest of `data` fed in pieces that stay in the cache; one call over a
// large buffer is several times slower.
bool DigestInPieces(const EVP_MD* md, std::span<const BYTE> data, unsigned char* out,
                    unsigned int* out_len) {
  // Pieces are 64 KiB. Empty data skips the loop and yields the digest of empty input.
  constexpr size_t kPiece = 64 * 1024;
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return false;
  for (size_t at = 0; at < data.size(); at += kPiece) {
    const size_t n = std::min(kPiece, data.size() - at);
    if (EVP_DigestUpdate(ctx.get(), data.data() + at, n) != 1) return false;
  }
  return EVP_DigestFinal_ex(ctx.get(), out, out_len) == 1;
}

}  // namespace

// The store starts empty; Open adds the message's certificates to it.
SignedMessage::SignedMessage(platform::crypt::CmsContentInfoPtr cms)
    : cms_(std::move(cms)), store_(CertStore::OpenMemory()) {}

std::unique_ptr<SignedMessage> SignedMessage::Open(std::span<const BYTE> der) {
  const unsigned char* p = der.data();
  platform::crypt::CmsContentInfoPtr cms(
      d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  if (!cms) {
    SetLastError(static_cast<DWORD>(CRYPT_E_BAD_ENCODE));
    return nullptr;
  }
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
    SetLastError(static_cast<DWORD>(CRYPT_E_INVALID_MSG_TYPE));
    return nullptr;
  }
  std::unique_ptr<SignedMessage> msg(new SignedMessage(std::move(cms)));
  // CMS_get1_certs returns a new stack owned here, or null when the message has no certificates.
  // sk_X509_num of null is negative, so the loop then adds nothing.
  platform::crypt::X509StackPtr certs(CMS_get1_certs(msg->cms_.get()));
  for (int i = 0; i < sk_X509_num(certs.get()); ++i) {
    const std::vector<unsigned char> encoded =
        platform::crypt::ToDer(i2d_X509, sk_X509_value(certs.get(), i));
    // A certificate that fails to encode is skipped instead of failing the whole open.
    if (!encoded.empty()) {
      msg->store_->AddCertificate(encoded, platform::crypt::AddDisposition::kAlways);
    }
  }
  return msg;
}

int SignedMessage::SignerCount() const {
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms_.get());
  // A message without a SignerInfo stack counts as having no signers.
  return signers == nullptr ? 0 : sk_CMS_SignerInfo_num(signers);
}

CMS_SignerInfo* SignedMessage::Signer(int i) const {
  // Both negative and too-large indexes give null, which VerifySigner reports as
  // CRYPT_E_SIGNER_NOT_FOUND.
  if (i < 0 || i >= SignerCount()) return nullptr;
  return sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms_.get()), i);
}

bool SignedMessage::Content(std::span<const BYTE>* out) const {
  ASN1_OCTET_STRING** content = CMS_get0_content(cms_.get());
  // Detached content leaves the pointer null; *out is not touched when false is returned.
  if (content == nullptr || *content == nullptr) return false;
  *out = std::span<const BYTE>(ASN1_STRING_get0_data(*content),
                               static_cast<size_t>(ASN1_STRING_length(*content)));
  return true;
}

bool SignedMessage::VerifySigner(int i, const CertContextRef& cert,
                                 std::span<const BYTE> data) const {
  CMS_SignerInfo* si = Signer(i);
  // A cert_cmp result of 0 means the certificate matches the signer's identifier; any other
  // certificate is refused before any hashing.
  if (si == nullptr || !cert || CMS_SignerInfo_cert_cmp(si, cert->x509()) != 0) {
    return Fail(CRYPT_E_SIGNER_NOT_FOUND);
  }
  X509_ALGOR* digest_alg = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest_alg, nullptr);
  EvpMdPtr md = FetchDigest(digest_alg);
  EVP_PKEY* key = X509_get0_pubkey(cert->x509());
  if (!md || key == nullptr) return Fail(CRYPT_E_UNKNOWN_ALGO);

  // With signed attributes, the content's digest must equal the single messageDigest attribute,
  // and the signature then covers the attributes. A lastpos of -3 makes a repeated or multi-valued
  // attribute yield null.
  if (CMS_signed_get_attr_count(si) > 0) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    if (!DigestInPieces(md.get(), data, digest, &digest_len)) return Fail(CRYPT_E_UNKNOWN_ALGO);
    auto* wanted = static_cast<ASN1_OCTET_STRING*>(CMS_signed_get0_data_by_OBJ(
        si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
    if (wanted == nullptr) return Fail(CRYPT_E_AUTH_ATTR_MISSING);
    if (static_cast<unsigned int>(ASN1_STRING_length(wanted)) != digest_len ||
        std::memcmp(ASN1_STRING_get0_data(wanted), digest, digest_len) != 0) {
      return Fail(CRYPT_E_HASH_VALUE);
    }
    // CMS_SignerInfo_verify needs the signer certificate set on the SignerInfo; it is cleared
    // afterwards so the message keeps no reference to `cert`.
    CMS_SignerInfo_set1_signer_cert(si, cert->x509());
    bool ok = CMS_SignerInfo_verify(si) == 1;
    CMS_SignerInfo_set1_signer_cert(si, nullptr);
    return ok || Fail(NTE_BAD_SIGNATURE);
  }

  // Without signed attributes the value signs the content itself.
  ASN1_OCTET_STRING* sig = CMS_SignerInfo_get0_signature(si);
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  // A failure to set up the check is reported as a bad signature, just like a value that does not
  // verify.
  if (!ctx || sig == nullptr ||
      EVP_DigestVerifyInit(ctx.get(), nullptr, md.get(), nullptr, key) != 1) {
    return Fail(NTE_BAD_SIGNATURE);
  }
  bool ok = EVP_DigestVerify(ctx.get(), ASN1_STRING_get0_data(sig),
                             static_cast<size_t>(ASN1_STRING_length(sig)), data.data(),
                             data.size()) == 1;
  return ok || Fail(NTE_BAD_SIGNATURE);
}

// The same dotted form that FetchDigest uses, so the text names the algorithm VerifySigner
// fetches.
std::string SignerDigestOid(CMS_SignerInfo* si) {
  if (si == nullptr) return {};
  X509_ALGOR* digest_alg = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest_alg, nullptr);
  const ASN1_OBJECT* obj = nullptr;
  if (digest_alg != nullptr) X509_ALGOR_get0(&obj, nullptr, nullptr, digest_alg);
  char name[128];
  if (obj == nullptr || OBJ_obj2txt(name, sizeof name, obj, 1) <= 0) return {};
  return name;
}

}  // namespace vardec::decode
