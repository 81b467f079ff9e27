// FetchDigest, UpdateInPieces and Digest.
#include "crypto/cms/digest.h"

#include <algorithm>
#include <string>

#include "asn1/asn_oids.h"
#include "crypto/engine/md2.h"
#include "platform/crypt/library_context.h"

namespace vardec::cms {

platform::crypt::EvpMdPtr FetchDigest(OSSL_LIB_CTX* libctx, std::string_view oid) {
  // An empty OID returns null without trying a fetch.
  if (oid.empty()) return nullptr;
  // The providers name each digest by its OID too.
  return platform::crypt::FetchDigestAlgorithm(libctx, std::string(oid).c_str());
}

bool UpdateInPieces(EVP_MD_CTX* ctx, std::span<const BYTE> data,
                    int (*update)(EVP_MD_CTX*, const void*, size_t)) {
  // Pieces of 64 KiB: 150 KiB of data is fed as 64, 64 and 22 KiB. Empty data makes no update
  // call, so the result is the digest of no input.
  constexpr size_t kPiece = 64 * 1024;
  for (size_t at = 0; at < data.size(); at += kPiece) {
    const size_t n = std::min(kPiece, data.size() - at);
    if (update(ctx, data.data() + at, n) != 1) return false;
  }
  return true;
}

bool Digest(const EVP_MD* md, std::span<const BYTE> data, std::vector<BYTE>* out) {
  platform::crypt::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // ctx is created before md is checked, and the smart pointer frees it on every path.
  if (md == nullptr || !ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
      !UpdateInPieces(ctx.get(), data, EVP_DigestUpdate) ||
      EVP_DigestFinal_ex(ctx.get(), value, &length) != 1) {
    return false;
  }
  // length is the output size reported by the final call, at most EVP_MAX_MD_SIZE.
  out->assign(value, value + length);
  return true;
}

bool DigestByOid(OSSL_LIB_CTX* libctx, std::string_view oid, std::span<const BYTE> data,
                 std::vector<BYTE>* out) {
  // MD2 is matched by its OID text and computed locally, and it always succeeds. Any other OID
  // fails when the fetch returns null.
  if (oid == kAsnOidMd2) {
    Md2Context md2;
    md2.Update(data.data(), data.size());
    out->resize(Md2Context::kDigestSize);
    md2.Final(out->data());
    return true;
  }
  platform::crypt::EvpMdPtr md = FetchDigest(libctx, oid);
  return md && Digest(md.get(), data, out);
}

}  // namespace vardec::cms
