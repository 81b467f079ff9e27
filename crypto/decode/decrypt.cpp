// Decryption of an enveloped message with a personal certificate, in the module's library
// context; a failure says what failed (no matching certificate, its key, the algorithm, the
// content).
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <cstring>
#include <optional>
#include <span>

#include "crypto/create/data_blob.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/key_cache.h"
#include "crypto/engine/last_error.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace {

// NamesRecipient: whether a recipient of the enveloped message `cms` is `cert`, named by issuer
// and serial number or by subject key identifier (key transport and key agreement alike).
bool NamesRecipient(CMS_ContentInfo* cms, X509* cert) {
  STACK_OF(CMS_RecipientInfo)* infos = CMS_get0_RecipientInfos(cms);
  for (int i = 0; i < sk_CMS_RecipientInfo_num(infos); ++i) {
    CMS_RecipientInfo* info = sk_CMS_RecipientInfo_value(infos, i);
    const int type = CMS_RecipientInfo_type(info);
    if (type == CMS_RECIPINFO_TRANS && CMS_RecipientInfo_ktri_cert_cmp(info, cert) == 0) {
      return true;
    }
    if (type != CMS_RECIPINFO_AGREE) continue;
    STACK_OF(CMS_RecipientEncryptedKey)* keys = CMS_RecipientInfo_kari_get0_reks(info);
    for (int k = 0; k < sk_CMS_RecipientEncryptedKey_num(keys); ++k) {
      if (CMS_RecipientEncryptedKey_cert_cmp(sk_CMS_RecipientEncryptedKey_value(keys, k), cert) ==
          0) {
        return true;
      }
    }
  }
  return false;
}

// DecryptionFailureCode: the platform code of a failed decryption, read from (and draining)
// OpenSSL's error queue: NTE_BAD_ALGID when the module's context has no such cipher (unknown,
// or its provider missing), else NTE_BAD_DATA (a key or content that does not decrypt).
DWORD DecryptionFailureCode() {
  DWORD code = static_cast<DWORD>(NTE_BAD_DATA);
  for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
    const int reason = ERR_GET_REASON(e);
    if ((ERR_GET_LIB(e) == ERR_LIB_CMS && reason == CMS_R_UNKNOWN_CIPHER) ||
        (ERR_GET_LIB(e) == ERR_LIB_EVP && reason == EVP_R_UNSUPPORTED_CIPHER) ||
        reason == ERR_R_UNSUPPORTED) {
      code = static_cast<DWORD>(NTE_BAD_ALGID);
    }
  }
  return code;
}

constexpr int kLargestCipherBlock = 16;

// KeyFailure: a matching certificate whose private key could not be opened.
struct KeyFailure {
  LONG number;  // 501 or 502
  DWORD why;    // the key layer's platform code
};

// DecryptFor: decrypts `cms` for the recipient `cert` with its private key `key`; the content
// goes to the engine's lastMessage and `cert` to its current receiver entry. 0, 2, or 2000 with
// the platform code of DecryptionFailureCode.
LONG DecryptFor(CCryptoContext& engine, CMS_ContentInfo* cms, const CertContextRef& cert,
                EVP_PKEY* key) {
  platform::crypt::BioPtr out(BIO_new(BIO_s_mem()));
  if (!out) {
    SetLastError(0);
    return 2;
  }
  if (CMS_decrypt(cms, key, cert->x509(), nullptr, out.get(), CMS_BINARY) != 1) {
    SetLastError(DecryptionFailureCode());
    return 2000;
  }
  BUF_MEM* mem = nullptr;
  BIO_get_mem_ptr(out.get(), &mem);
  // OpenSSL's CMS decrypts AES key-wrap content as nothing. Content longer than one cipher
  // block (16 octets at most for the module's ciphers) never decrypts to nothing, so that is an
  // algorithm we cannot use, not an empty message.
  ASN1_OCTET_STRING** encrypted = CMS_get0_content(cms);
  if (mem->length == 0 && encrypted != nullptr && *encrypted != nullptr &&
      ASN1_STRING_length(*encrypted) > kLargestCipherBlock) {
    SetLastError(static_cast<DWORD>(NTE_BAD_ALGID));
    return 2000;
  }
  CDataBlob::Buffer copy = AllocateBytes(mem->length);
  if (!copy) {
    SetLastError(0);
    return 2;
  }
  if (mem->length > 0) std::memcpy(copy.get(), mem->data, mem->length);
  engine.lastMessage.reset(copy.release());
  engine.lastMessageLength = static_cast<DWORD>(mem->length);
  const LONG receiver = engine.currentReceiver;
  if (receiver >= 0 && receiver < static_cast<LONG>(engine.receiverCerts.size())) {
    engine.receiverCerts[receiver] = cert;
  }
  SetLastError(0);
  return 0;
}

}  // namespace

LONG CCryptoContext::DecryptLastMessage(const BYTE* der, DWORD length) {
  FreeLastMessage();
  if (!myStore) myStore = CertStore::OpenSystem(platform::crypt::kStoreMy);
  if (!myStore) return 4000;
  ERR_clear_error();
  // Parsed in the module's context, so the ciphers and key operations of the decryption are
  // fetched from its providers.
  using platform::crypt::CmsContentInfoPtr;
  CmsContentInfoPtr cms = platform::crypt::DecodeInto<CmsContentInfoPtr>(
      CMS_ContentInfo_new_ex(LibraryContext(), nullptr), d2i_CMS_ContentInfo,
      std::span<const BYTE>(der, length));
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_enveloped) {
    ERR_clear_error();
    SetLastError(static_cast<DWORD>(CRYPT_E_UNEXPECTED_MSG_TYPE));
    return 2000;
  }
  // Only a personal certificate that the message names is tried, so a message for someone else
  // opens no key. A key that cannot be opened gives way to a later match.
  std::optional<KeyFailure> key_failure;
  for (const CertContextRef& cert : myStore->Certificates()) {
    if (!cert->key_link() || !NamesRecipient(cms.get(), cert->x509())) continue;
    platform::crypt::EvpPkeyPtr key = keyCache->Acquire(*cert);
    if (!key) {
      const DWORD why = GetLastError();
      if (!key_failure) key_failure = KeyFailure{vardec::KeyOpenFailureNumber(why), why};
      continue;
    }
    const LONG result = DecryptFor(*this, cms.get(), cert, key.get());
    ERR_clear_error();
    return result;
  }
  ERR_clear_error();
  if (key_failure) {
    SetLastError(key_failure->why);
    return key_failure->number;
  }
  SetLastError(static_cast<DWORD>(CRYPT_E_NO_DECRYPT_CERT));
  return 2000;
}
