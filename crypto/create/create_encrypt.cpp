// The engine's encryption: a CMS EnvelopedData message for every receiver certificate, made
// with OpenSSL's CMS API in the module's library context (legacy ciphers included).
#include <openssl/cms.h>
#include <openssl/evp.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>

#include "asn1/der_length.h"
#include "asn1/der_reader.h"
#include "crypto/create_shared/base64_codec.h"
#include "crypto/create/base64_stream.h"
#include "crypto/create/create_core.h"
#include "crypto/create/create_encrypt.h"
#include "crypto/create/create_sign.h"
#include "crypto/create/envelope_stream.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/crypt/ossl_ptr.h"

namespace {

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

// EnvelopeSetup: the cipher of CfgContentEncryptionAlgorithmNumber and every receiver
// certificate, for a content of `length` bytes. 0, 40, 42 or 2.
LONG EnvelopeSetup(CCryptoContext& engine, std::uint64_t length, EvpCipherPtr* cipher,
                   X509StackPtr* recipients) {
  bool refused = false;
  const char* name =
      CipherName(engine.CfgContentEncryptionAlgorithmNumber, engine.CfgRc2KeyBitLen, &refused);
  if (name == nullptr) return refused ? kMsgEncryptionError : kMsgUnsupportedAlgorithm;
  cipher->reset(EVP_CIPHER_fetch(engine.LibraryContextWithLegacy(), name, nullptr));
  if (!*cipher) return kMsgEncryptionError;
  recipients->reset(sk_X509_new_null());
  if (!*recipients) return kMsgOutOfMemory;
  for (const CertContextRef& cert : engine.receiverCerts) {
    if (!cert) return kMsgEncryptionError;
    X509_up_ref(cert->x509());
    if (!sk_X509_push(recipients->get(), cert->x509())) {
      X509_free(cert->x509());
      return kMsgOutOfMemory;
    }
  }
  if (sk_X509_num(recipients->get()) == 0) return kMsgEncryptionError;
  if (length > vardec::kLargestEncryptedInput) return kMsgEncryptionError;
  return 0;
}

constexpr asn1::DerLengthForm kLengthForm = asn1::DerLengthForm::kShortest;

}  // namespace

namespace vardec {

std::vector<BYTE> WithContentLength(const std::vector<BYTE>& der, std::uint64_t length) {
  // The chain of last elements, outermost first: where each starts and its header's size.
  struct Level {
    std::size_t start;
    std::size_t header;
  };
  std::vector<Level> chain;
  std::span<const BYTE> rest(der);
  asn1::Tlv element;
  if (!asn1::ReadTlv(&rest, &element) || !rest.empty() || element.indefinite) return {};
  for (;;) {
    chain.push_back({static_cast<std::size_t>(element.element.data() - der.data()),
                     element.Header()});
    if ((element.tag & kAsnConstructedBit) == 0) {  // primitive: the content, the empty one
      if (element.tag != AsnContextTag(0, false) || !element.content.empty()) return {};
      break;
    }
    // The last child of this constructed element.
    std::span<const BYTE> children = element.content;
    if (children.empty()) return {};
    while (!children.empty()) {
      if (!asn1::ReadTlv(&children, &element) || element.indefinite) return {};
    }
  }
  // Sizes from the inside out: each element holds its earlier children and the next level.
  std::vector<std::uint64_t> sizes(chain.size());
  std::uint64_t inner = length;
  for (std::size_t i = chain.size(); i-- > 0;) {
    const std::size_t before = i + 1 < chain.size() ? chain[i + 1].start - chain[i].start -
                                                          chain[i].header
                                                    : 0;
    sizes[i] = before + inner;
    inner = sizes[i] + 1 + asn1::DerLengthSize(sizes[i], kLengthForm);
  }
  std::vector<BYTE> out;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    out.push_back(der[chain[i].start]);
    asn1::AppendDerLength(&out, sizes[i], kLengthForm);
    if (i + 1 < chain.size()) {
      const auto from = static_cast<std::ptrdiff_t>(chain[i].start + chain[i].header);
      out.insert(out.end(), der.begin() + from,
                 der.begin() + static_cast<std::ptrdiff_t>(chain[i + 1].start));
    }
  }
  return out;
}

LONG EnvelopeStream::Begin(CCryptoContext& engine, std::uint64_t length, ByteWriter write) {
  EvpCipherPtr cipher;
  X509StackPtr recipients;
  if (LONG e = EnvelopeSetup(engine, length, &cipher, &recipients)) return e;
  // Partial and streaming: OpenSSL makes the content key, encrypts it for the recipients and
  // sets up the cipher when the data BIO is made; the content never passes through it whole.
  cms_.reset(CMS_encrypt_ex(recipients.get(), nullptr, cipher.get(),
                            CMS_BINARY | CMS_PARTIAL | CMS_STREAM, engine.LibraryContextWithLegacy(),
                            nullptr));
  if (!cms_) return kMsgEncryptionError;
  BIO* sink = BIO_new(BIO_s_null());
  if (sink == nullptr) return kMsgOutOfMemory;
  chain_.reset(CMS_dataInit(cms_.get(), sink));
  if (!chain_) {
    BIO_free(sink);
    return kMsgEncryptionError;
  }
  if (BIO_get_cipher_ctx(chain_.get(), &cipher_) != 1 || cipher_ == nullptr)
    return kMsgEncryptionError;
  // The header: the message with an empty content, its lengths then grown to the content's.
  ASN1_OCTET_STRING** content = CMS_get0_content(cms_.get());
  if (content == nullptr) return kMsgEncryptionError;
  ASN1_OCTET_STRING_free(*content);
  *content = ASN1_OCTET_STRING_new();
  if (*content == nullptr) return kMsgOutOfMemory;
  const int block = EVP_CIPHER_CTX_get_block_size(cipher_);
  if (block <= 0) return kMsgEncryptionError;
  // Block ciphers pad to a whole block, a full block of padding when none is missing.
  const std::uint64_t b = static_cast<std::uint64_t>(block);
  const std::uint64_t encrypted = b == 1 ? length : (length / b + 1) * b;
  const std::vector<BYTE> header = WithContentLength(ToDer(i2d_CMS_ContentInfo, cms_.get()),
                                                     encrypted);
  if (header.empty()) return kMsgEncryptionError;
  write_ = std::move(write);
  expected_ = length;
  message_length_ = header.size() + encrypted;
  if (!write_(header.data(), header.size())) return kMsgFileCreateFailed;
  return 0;
}

void EnvelopeStream::Feed(const BYTE* data, DWORD size) {
  if (error_ != 0) return;
  fed_ += size;
  constexpr DWORD kPiece = DWORD{1} << 20;
  while (size > 0) {
    const DWORD n = std::min(size, kPiece);
    out_.resize(n + EVP_MAX_BLOCK_LENGTH);
    int written = 0;
    if (EVP_EncryptUpdate(cipher_, out_.data(), &written, data, static_cast<int>(n)) != 1) {
      error_ = kMsgEncryptionError;
      return;
    }
    if (!write_(out_.data(), static_cast<std::size_t>(written))) {
      error_ = kMsgFileCreateFailed;
      return;
    }
    data += n;
    size -= n;
  }
}

void EnvelopeStream::FeedThunk(void* self, const BYTE* data, DWORD size) {
  static_cast<EnvelopeStream*>(self)->Feed(data, size);
}

LONG EnvelopeStream::Finish() {
  if (error_ != 0) return error_;
  if (fed_ != expected_) return kMsgEncryptionError;
  out_.resize(EVP_MAX_BLOCK_LENGTH);
  int written = 0;
  if (EVP_EncryptFinal_ex(cipher_, out_.data(), &written) != 1) return kMsgEncryptionError;
  if (!write_(out_.data(), static_cast<std::size_t>(written))) return kMsgFileCreateFailed;
  return 0;
}

}  // namespace vardec

namespace vardec::create {

LONG EncryptForRecipients(CCryptoContext& engine, const BYTE* data, DWORD length,
                          std::vector<BYTE>* out, DWORD flags) {
  if (!out->empty()) return kMsgInternalError;
  // The message is made once into *out, reserved at its final size: DER as it is encrypted, or
  // its Base64 text line by line; no intermediate message exists.
  const bool der = WantsDer(engine, flags);
  EnvelopeStream stream;
  bool out_of_memory = false;
  bool too_long = false;
  const ByteWriter append = [&](const BYTE* bytes, std::size_t size) {
    try {
      if (out->capacity() == 0) {
        const std::uint64_t total =
            der ? stream.message_length() : Base64EncodedSize(stream.message_length(), 72, 2);
        if (total > std::numeric_limits<DWORD>::max()) {
          too_long = true;
          return false;
        }
        out->reserve(static_cast<std::size_t>(total));
      }
      out->insert(out->end(), bytes, bytes + size);
      return true;
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
      return false;
    }
  };
  std::optional<Base64Stream> text;
  if (!der) text.emplace(append);
  auto failure = [&](LONG e) {
    out->clear();
    out->shrink_to_fit();
    return out_of_memory ? kMsgOutOfMemory : too_long ? kMsgBase64EncodeError : e;
  };
  const ByteWriter to_text = [&](const BYTE* bytes, std::size_t size) {
    text->Feed(bytes, static_cast<DWORD>(size));
    return !out_of_memory && !too_long;
  };
  LONG e = stream.Begin(engine, length, der ? append : to_text);
  if (e) return failure(e);
  stream.Feed(data, length);
  if ((e = stream.Finish())) return failure(e);
  if (text) {
    static constexpr BYTE kZero = 0;  // the text's length counts its terminating zero
    if (!text->Finish() || !append(&kZero, 1)) return failure(kMsgBase64EncodeError);
  }
  return 0;
}

}  // namespace vardec::create
