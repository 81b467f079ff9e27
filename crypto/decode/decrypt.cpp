// Decryption of an enveloped message with a personal certificate, in the module's library
// context, from a message in memory or streamed from a file; a failure says what failed (no
// matching certificate, its key, the algorithm, the content).
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "crypto/create_shared/data_blob.h"
#include "crypto/decode/decrypt.h"
#include "crypto/decode/decrypt_file.h"
#include "crypto/decode/enveloped_file.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/key_cache.h"
#include "crypto/engine/last_error.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/passphrase_prompt_texts.h"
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

// KeyFailure: a matching certificate whose private key could not be opened.
struct KeyFailure {
  LONG number;  // 501 or 502
  DWORD why;    // the key layer's platform code
};

// EncryptedContent: the encrypted content of a message, wherever it is: its length and how it
// is handed on in pieces (false when it could not be read).
struct EncryptedContent {
  bool present = false;
  std::uint64_t length = 0;
  std::function<bool(const vardec::ContentSink&)> feed;
};

// DecryptFor: decrypts `content` of `cms` for the recipient `cert` with its private key `key`
// through the cipher context that OpenSSL's CMS sets up for it, straight into the buffer that
// becomes the engine's lastMessage (allocated once, at the content's length); `cert` goes to its
// current receiver entry. 0, 2, 14 (the content could not be read), or 2000 with the platform
// code of DecryptionFailureCode.
LONG DecryptFor(CCryptoContext& engine, CMS_ContentInfo* cms, const CertContextRef& cert,
                EVP_PKEY* key, const EncryptedContent& content) {
  if (!content.present || CMS_decrypt_set1_pkey(cms, key, cert->x509()) != 1) {
    SetLastError(content.present ? DecryptionFailureCode() : static_cast<DWORD>(NTE_BAD_DATA));
    return kMsgDecryptionFailed;
  }
  // The content is fed to the context here, so the chain reads nothing (a null source).
  platform::crypt::BioPtr chain(CMS_dataInit(cms, nullptr));
  EVP_CIPHER_CTX* cipher = nullptr;
  if (!chain || BIO_get_cipher_ctx(chain.get(), &cipher) != 1 || cipher == nullptr) {
    SetLastError(DecryptionFailureCode());
    return kMsgDecryptionFailed;
  }
  // OpenSSL's CMS gives AES key-wrap content no usable decryption: an algorithm we cannot use.
  if (EVP_CIPHER_CTX_get_mode(cipher) == EVP_CIPH_WRAP_MODE) {
    SetLastError(static_cast<DWORD>(NTE_BAD_ALGID));
    return kMsgDecryptionFailed;
  }
  // The plain text is never longer than the content; each update may run one block ahead.
  CDataBlob::Buffer plain = AllocateBytes(content.length + 2 * EVP_MAX_BLOCK_LENGTH);
  if (!plain) {
    SetLastError(0);
    return kMsgOutOfMemory;
  }
  std::uint64_t produced = 0;
  bool cipher_failed = false;
  const vardec::ContentSink sink = [&](const BYTE* data, std::size_t size) {
    int written = 0;
    if (EVP_CipherUpdate(cipher, plain.get() + produced, &written, data,
                         static_cast<int>(size)) != 1) {
      cipher_failed = true;
      return false;
    }
    produced += static_cast<std::uint64_t>(written);
    return true;
  };
  if (!content.feed(sink)) {
    if (!cipher_failed) {
      SetLastError(0);
      return kMsgFileOpenFailed;
    }
    SetLastError(DecryptionFailureCode());
    return kMsgDecryptionFailed;
  }
  int last = 0;
  if (EVP_CipherFinal_ex(cipher, plain.get() + produced, &last) != 1) {
    SetLastError(DecryptionFailureCode());
    return kMsgDecryptionFailed;
  }
  produced += static_cast<std::uint64_t>(last);
  engine.lastMessage = std::move(plain);
  engine.lastMessageLength = static_cast<DWORD>(produced);
  const LONG receiver = engine.currentReceiver;
  if (receiver >= 0 && receiver < static_cast<LONG>(engine.receiverCerts.size())) {
    engine.receiverCerts[receiver] = cert;
  }
  SetLastError(0);
  return 0;
}

// DecryptForNamedRecipient: `content` of the parsed enveloped message `cms` decrypted with the
// first personal certificate that the message names and whose key opens. Only such a
// certificate is tried, so a message for someone else opens no key; a key that cannot be
// opened gives way to a later match. DecryptFor's numbers; 501 or 502 with the key layer's code
// when no matching key opens; 2000 with CRYPT_E_NO_DECRYPT_CERT when nothing matches.
LONG DecryptForNamedRecipient(CCryptoContext& engine, CMS_ContentInfo* cms,
                              const EncryptedContent& content) {
  std::optional<KeyFailure> key_failure;
  for (const CertContextRef& cert : engine.myStore->Certificates()) {
    if (!cert->key_link() || !NamesRecipient(cms, cert->x509())) continue;
    platform::crypt::EvpPkeyPtr key =
        engine.keyCache->Acquire(*cert, vardec::PassphrasePromptTextsIn(engine.CfgLanguageNumber));
    if (!key) {
      const DWORD why = GetLastError();
      if (!key_failure) key_failure = KeyFailure{vardec::KeyOpenFailureNumber(why), why};
      continue;
    }
    const LONG result = DecryptFor(engine, cms, cert, key.get(), content);
    ERR_clear_error();
    return result;
  }
  ERR_clear_error();
  if (key_failure) {
    SetLastError(key_failure->why);
    return key_failure->number;
  }
  SetLastError(static_cast<DWORD>(CRYPT_E_NO_DECRYPT_CERT));
  return kMsgDecryptionFailed;
}

// ParseEnveloped: `der` parsed in the module's context (so the ciphers and key operations of
// the decryption are fetched from its providers); empty unless it is one enveloped message.
platform::crypt::CmsContentInfoPtr ParseEnveloped(const CCryptoContext& engine,
                                                  std::span<const BYTE> der) {
  using platform::crypt::CmsContentInfoPtr;
  CmsContentInfoPtr cms = platform::crypt::DecodeInto<CmsContentInfoPtr>(
      CMS_ContentInfo_new_ex(engine.LibraryContextWithLegacy(), nullptr), d2i_CMS_ContentInfo, der);
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_enveloped) return {};
  return cms;
}

// NotEnveloped: the failure of a message that is not enveloped data.
LONG NotEnveloped() {
  ERR_clear_error();
  SetLastError(static_cast<DWORD>(CRYPT_E_UNEXPECTED_MSG_TYPE));
  return kMsgDecryptionFailed;
}

}  // namespace

namespace vardec::decode {

LONG DecryptLastMessage(CCryptoContext& engine, const BYTE* der, DWORD length) {
  engine.FreeLastMessage();
  if (!engine.OpenMyStore()) return kMsgMyStoreOpenFailed;
  ERR_clear_error();
  platform::crypt::CmsContentInfoPtr cms =
      ParseEnveloped(engine, std::span<const BYTE>(der, length));
  if (!cms) return NotEnveloped();
  EncryptedContent content;
  ASN1_OCTET_STRING** octets = CMS_get0_content(cms.get());
  if (octets != nullptr && *octets != nullptr) {
    const ASN1_OCTET_STRING* string = *octets;
    content.present = true;
    content.length = static_cast<std::uint64_t>(ASN1_STRING_length(string));
    content.feed = [string](const ContentSink& sink) {
      // In pieces, as from a file: the cipher's int lengths stay small.
      constexpr std::size_t kPiece = std::size_t{1} << 20;
      const BYTE* data = ASN1_STRING_get0_data(string);
      const auto size = static_cast<std::size_t>(ASN1_STRING_length(string));
      for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(kPiece, size - done);
        if (!sink(data + done, n)) return false;
        done += n;
      }
      return true;
    };
  }
  return DecryptForNamedRecipient(engine, cms.get(), content);
}

}  // namespace vardec::decode

namespace vardec {

std::optional<LONG> DecryptEnvelopedFile(CCryptoContext& engine, int fd, std::uint64_t size) {
  engine.FreeLastMessage();
  if (!engine.OpenMyStore()) return kMsgMyStoreOpenFailed;
  ERR_clear_error();
  const std::optional<EnvelopedFileLayout> layout = ScanEnvelopedFile(fd, size);
  if (!layout) return std::nullopt;
  platform::crypt::CmsContentInfoPtr cms = ParseEnveloped(engine, layout->shell_der);
  // The message without its content was refused: the whole message decides, as always.
  if (!cms) {
    ERR_clear_error();
    return std::nullopt;
  }
  EncryptedContent content;
  content.present = true;
  content.length = layout->content_length;
  content.feed = [fd, size](const ContentSink& sink) {
    return ReadEnvelopedContent(fd, size, sink);
  };
  return DecryptForNamedRecipient(engine, cms.get(), content);
}

}  // namespace vardec
