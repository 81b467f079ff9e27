// The engine's encryption: a CMS EnvelopedData message for every receiver certificate, made
// with OpenSSL's CMS API in the module's library context (legacy ciphers included).
#include <openssl/cms.h>
#include <openssl/evp.h>

#include <memory>

#include "crypto/create/create_core.h"
#include "crypto/create/create_sign.h"
#include "crypto/engine/crypto_context.h"
#include "platform/crypt/ossl_ptr.h"

namespace {

using platform::crypt::BioPtr;
using platform::crypt::CmsContentInfoPtr;
using platform::crypt::EvpCipherPtr;
using platform::crypt::ToDer;
using platform::crypt::X509StackPtr;

// The OpenSSL cipher of a CfgContentEncryptionAlgorithmNumber; RC2 by its key length (the
// lengths OpenSSL's CMS can write). Null for a number outside the table (42), or (*refused: 40)
// for an RC2 length OpenSSL cannot use and for the AES key-wrap numbers: OpenSSL's CMS writes
// such messages but decrypts their content as nothing, so no peer could read what we made.
const char* CipherName(SHORT number, SHORT rc2_bits, bool* refused) {
  *refused = false;
  switch (number) {
    case 1: return "DES-CBC";
    case 2: return "DES-EDE3-CBC";
    case 3:
      if (rc2_bits == 40) return "RC2-40-CBC";
      if (rc2_bits == 64) return "RC2-64-CBC";
      if (rc2_bits == 128) return "RC2-CBC";
      *refused = true;
      return nullptr;
    case 4: return "RC4";
    case 5: return "AES-128-CBC";
    case 6: return "AES-192-CBC";
    case 7: return "AES-256-CBC";
    case 8:
    case 9:
    case 10:
      *refused = true;
      return nullptr;
    default: return nullptr;
  }
}

}  // namespace

LONG CCryptoContext::EncryptForRecipients(const BYTE* data, DWORD length, std::vector<BYTE>* out,
                                          DWORD flags) {
  if (!out->empty()) return 6;
  bool refused = false;
  const char* name =
      CipherName(CfgContentEncryptionAlgorithmNumber, CfgRc2KeyBitLen, &refused);
  if (name == nullptr) return refused ? 40 : 42;
  OSSL_LIB_CTX* libctx = LibraryContext();
  EvpCipherPtr cipher(EVP_CIPHER_fetch(libctx, name, nullptr));
  if (!cipher) return 40;
  X509StackPtr recipients(sk_X509_new_null());
  if (!recipients) return 2;
  for (const CertContextRef& cert : receiverCerts) {
    if (!cert) return 40;
    X509_up_ref(cert->x509());
    if (!sk_X509_push(recipients.get(), cert->x509())) {
      X509_free(cert->x509());
      return 2;
    }
  }
  if (sk_X509_num(recipients.get()) == 0) return 40;
  if (length > vardec::kLargestEncryptedInput) return 40;
  BioPtr in(BIO_new_mem_buf(data, static_cast<int>(length)));
  if (!in) return 2;
  CmsContentInfoPtr cms(
      CMS_encrypt_ex(recipients.get(), in.get(), cipher.get(), CMS_BINARY, libctx, nullptr));
  if (!cms) return 40;
  std::vector<BYTE> bytes = ToDer(i2d_CMS_ContentInfo, cms.get());
  if (bytes.empty()) return 40;
  if (vardec::WantsDer(*this, flags)) {
    *out = std::move(bytes);
    return 0;
  }
  std::unique_ptr<char, FreeBytes> text;
  DWORD text_length = 0;
  if (LONG e = EncodeBase64(bytes.data(), static_cast<DWORD>(bytes.size()), &text, &text_length))
    return e;
  out->assign(text.get(), text.get() + text_length);
  return 0;
}
