// Digests of the signed-message layer: an algorithm fetched by its OID in the caller's library
// context, and content fed in pieces that stay in the cache.
#pragma once

#include <openssl/evp.h>

#include <span>
#include <string_view>
#include <vector>

#include "platform/crypt/ossl_ptr.h"
#include "platform/win_types.h"

namespace vardec::cms {

// FetchDigest: the digest of dotted `oid` in `libctx`; null when the context has none.
platform::crypt::EvpMdPtr FetchDigest(OSSL_LIB_CTX* libctx, std::string_view oid);

// UpdateInPieces: `update(ctx, piece)` over `data` in pieces of a cache's size; one call over a
// large buffer is several times slower. False when an update fails.
bool UpdateInPieces(EVP_MD_CTX* ctx, std::span<const BYTE> data,
                    int (*update)(EVP_MD_CTX*, const void*, size_t));

// Digest: the digest of `data` with `md` into *out. False when OpenSSL fails.
bool Digest(const EVP_MD* md, std::span<const BYTE> data, std::vector<BYTE>* out);

// DigestByOid: the digest of `data` with the algorithm of dotted `oid`, fetched in `libctx`, or
// our own MD2, which the system's providers no longer carry. False for an algorithm neither has.
bool DigestByOid(OSSL_LIB_CTX* libctx, std::string_view oid, std::span<const BYTE> data,
                 std::vector<BYTE>* out);

}  // namespace vardec::cms
