// CCryptHash on OpenSSL EVP in the module's library context (the engine's, reached through
// platform/crypt) and our MD2. Algorithm names, numbers and OIDs come from the engine's hash
// table.
#include "crypto/engine/ccrypt_hash.h"

#include <openssl/err.h>

#include <new>
#include <string>

#include "crypto/engine/algorithm_tables.h"
#include "platform/crypt/library_context.h"

namespace {

constexpr DWORD kMsgNoMemory = 2;
constexpr DWORD kMsgInternal = 6;
constexpr DWORD kMsgHashFailed = 8;
constexpr DWORD kMsgUnsupportedAlgorithm = 42;

// RowForAlgId: the engine's row of a platform algorithm identifier, or null.
const vardec::HashAlgorithm* RowForAlgId(DWORD alg_id) {
  // 0 marks SHA-224's row as having no platform identifier, so it must never select that row.
  if (alg_id == 0) return nullptr;
  for (const vardec::HashAlgorithm& row : vardec::HashAlgorithms())
    if (row.alg_id == alg_id) return &row;
  return nullptr;
}

}  // namespace

// Value and length are cleared together so that HashValue and HashValueLength never disagree.
void CCryptHash::DropValue() {
  value.reset();
  valueLength = 0;
}

DWORD CCryptHash::Begin(DWORD algId) {
  DropValue();
  // This is recorded even when the Begin below fails, and GetAlgorithmOid reads it back through
  // the same table.
  algorithm = algId;
  // Assigning a fresh Handle frees any digest still open from an earlier Begin.
  hashHandle = Handle();
  // MD2 never reaches OpenSSL's fetch; it runs on the module's own Md2Context.
  if (algId == CALG_MD2) {
    hashHandle.md2.reset(new (std::nothrow) Md2Context());
    return hashHandle.md2 ? 0 : kMsgNoMemory;
  }
  const vardec::HashAlgorithm* row = RowForAlgId(algId);
  if (!row) return kMsgHashFailed;
  // The name is copied to a std::string so that a NUL-terminated name goes to the fetch.
  const std::string name(row->name);
  // MD4 comes with the legacy provider, loaded the first time a hash asks for it.
  platform::crypt::EvpMdPtr md =
      platform::crypt::FetchDigestAlgorithm(platform::crypt::LibraryContext(), name.c_str());
  platform::crypt::EvpMdCtxPtr evp(EVP_MD_CTX_new());
  // On any failure the OpenSSL error queue is cleared and the handle stays empty, so a later
  // Update returns 6.
  if (!md || !evp || EVP_DigestInit_ex2(evp.get(), md.get(), nullptr) != 1) {
    ERR_clear_error();
    return kMsgHashFailed;
  }
  hashHandle.evp = std::move(evp);
  return 0;
}

DWORD CCryptHash::BeginByNumber(SHORT number) {
  const vardec::HashAlgorithm* row = vardec::FindHashByNumber(number);
  // A number that is in the table but has alg_id 0 (5, SHA-224) is refused here with 42 rather
  // than reaching Begin's 8.
  if (!row || row->alg_id == 0) return kMsgUnsupportedAlgorithm;
  return Begin(row->alg_id);
}

DWORD CCryptHash::BeginByOid(const char* oid) {
  // A null OID counts as unknown.
  const vardec::HashAlgorithm* row = oid ? vardec::FindHashByOid(oid) : nullptr;
  if (!row || row->alg_id == 0) return kMsgUnsupportedAlgorithm;
  return Begin(row->alg_id);
}

DWORD CCryptHash::Update(const BYTE* bytes, DWORD length) {
  DropValue();
  if (!hashHandle.open()) return kMsgInternal;
  // Zero octets succeed even with a null pointer; a null pointer with a nonzero length fails.
  if (length == 0) return 0;
  if (!bytes) return kMsgHashFailed;
  if (hashHandle.md2) {
    hashHandle.md2->Update(bytes, length);
    return 0;
  }
  if (EVP_DigestUpdate(hashHandle.evp.get(), bytes, length) != 1) {
    ERR_clear_error();
    return kMsgHashFailed;
  }
  return 0;
}

DWORD CCryptHash::Finish() {
  // A second Finish returns 0 with the kept value, because the handle was already closed by the
  // first.
  if (value) return 0;
  if (!hashHandle.open()) return kMsgInternal;
  const int size = hashHandle.md2 ? static_cast<int>(Md2Context::kDigestSize)
                                  : EVP_MD_CTX_get_size(hashHandle.evp.get());
  DWORD e = 0;
  std::unique_ptr<BYTE[]> digest;
  if (size <= 0) {
    e = kMsgHashFailed;
  } else {
    digest.reset(new (std::nothrow) BYTE[size]);
    if (!digest) e = kMsgNoMemory;
  }
  if (!e) {
    if (hashHandle.md2) {
      hashHandle.md2->Final(digest.get());
    } else {
      unsigned int written = 0;
      // A short write is also a failure, so valueLength always matches what was written.
      if (EVP_DigestFinal_ex(hashHandle.evp.get(), digest.get(), &written) != 1 ||
          written != static_cast<unsigned int>(size)) {
        ERR_clear_error();
        e = kMsgHashFailed;
      }
    }
  }
  // The digest is closed on success and failure alike, so no data can be added after Finish
  // without a new Begin.
  hashHandle = Handle();
  if (e) return e;
  value = std::move(digest);
  valueLength = static_cast<DWORD>(size);
  return 0;
}

// Stops at the first nonzero code. On failure value is empty, since Begin dropped it and Finish
// keeps nothing.
DWORD CCryptHash::ComputeByNumber(SHORT number, const BYTE* bytes, DWORD length) {
  DWORD e = BeginByNumber(number);
  if (!e) e = Update(bytes, length);
  if (!e) e = Finish();
  return e;
}

DWORD CCryptHash::ComputeByAlgId(DWORD algId, const BYTE* bytes, DWORD length) {
  DWORD e = Begin(algId);
  if (!e) e = Update(bytes, length);
  if (!e) e = Finish();
  return e;
}

DWORD CCryptHash::ComputeByOid(const char* oid, const BYTE* bytes, DWORD length) {
  DWORD e = BeginByOid(oid);
  if (!e) e = Update(bytes, length);
  if (!e) e = Finish();
  return e;
}

DWORD CCryptHash::GetAlgorithmOid(const char** oid) {
  const vardec::HashAlgorithm* row = RowForAlgId(algorithm);
  if (!row) return kMsgUnsupportedAlgorithm;
  if (oid) *oid = row->oid.data();  // the table's literals end in NUL
  return 0;
}

void InstallCryptHashForAsn() {
  // With nothrow, running out of memory gives a null pointer instead of an exception.
  SetAsnHashFactory([]() -> std::unique_ptr<IAsnHash> {
    return std::unique_ptr<IAsnHash>(new (std::nothrow) CCryptHash());
  });
}
