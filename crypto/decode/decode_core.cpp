// The decode core: every operation that reads a message (decode, decrypt, verify attached and
// detached, the information queries, message type and OID) on the engine.
#include <openssl/asn1t.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "asn1/asn_oids.h"
#include "crypto/cms/signed_message.h"
#include "crypto/cms/signer_id.h"
#include "crypto/create/data_blob.h"
#include "crypto/create/output_file_list.h"
#include "crypto/decode/signer_cert.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "platform/com/bstr.h"
#include "platform/crypt/name_string.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/private_key.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_time.h"
#include "platform/win_error.h"

namespace {

using vardec::cms::SignedMessage;
using vardec::cms::SignerView;

std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string OidText(const ASN1_OBJECT* obj) {
  char text[128];
  if (obj == nullptr || OBJ_obj2txt(text, sizeof text, obj, 1) <= 0) return {};
  return text;
}

// ContentTypeOid: the content type of a ContentInfo (SEQUENCE { OID, [0] ... }), or nullopt
// when the bytes are not one.
std::optional<std::string> ContentTypeOid(const BYTE* data, DWORD size) {
  const unsigned char* p = data;
  platform::crypt::Asn1SequenceAnyPtr seq(
      d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(size)));
  if (!seq) return std::nullopt;
  std::optional<std::string> oid;
  const int n = sk_ASN1_TYPE_num(seq.get());
  ASN1_TYPE* first = n >= 1 ? sk_ASN1_TYPE_value(seq.get(), 0) : nullptr;
  ASN1_TYPE* second = n >= 2 ? sk_ASN1_TYPE_value(seq.get(), 1) : nullptr;
  // The content, when present, is the [0] element: OpenSSL shows it as an unknown type.
  const bool content_ok = n == 1 || (n == 2 && second->type == V_ASN1_OTHER);
  if (first != nullptr && first->type == V_ASN1_OBJECT && content_ok && p == data + size) {
    oid = OidText(first->value.object);
  }
  if (oid && oid->empty()) oid.reset();
  return oid;
}

// HexText: upper-case hex without separators.
std::string HexText(std::span<const BYTE> octets) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (BYTE b : octets) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0xF]);
  }
  return hex;
}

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

void PutText(BSTR* out, const std::u16string& text) {
  if (out == nullptr) return;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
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
    platform::crypt::EvpPkeyPtr key = platform::crypt::AcquirePrivateKey(*cert);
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

LONG CCryptoContext::RunDecodeOperation(BSTR input, DWORD flags, BSTR destination,
                                        BSTR second_input, LONG index, BSTR* text_result,
                                        INT* number_result) {
  SetLastError(0);  // the result is this operation's own, never one an earlier call left
  FreeLastMessage();
  ReleaseLastCerts(kRoleSenderSignature | kRoleSenderKeyExchange | kRoleReceiverKeyExchange, 0,
                   -1, true);
  if (number_result != nullptr) *number_result = 0;
  if (text_result != nullptr) *text_result = nullptr;
  GetSystemTimeAsFileTime(&validationTime);
  operationTime = validationTime;

  bool early = (flags & vdSign) && !(flags & vdMessage);
  LONG info = 0;
  const bool data_input = flags & (vdDetached | vdSignatureDataAttach | vdTimeStamp);

  auto finish = [&](LONG result) {
    LONG stored = lastError.SetFromLastError(result, info);
    if (early && stored != 0) {
      if (signatureSlots.empty()) signatureSlots.emplace_back();
      if (!signatureSlots[0].signatureError) {
        signatureSlots[0].signatureError = std::make_unique<CLastError>();
      }
      signatureSlots[0].signatureError->CopyFrom(lastError);
    }
    return stored;
  };

  if ((flags & vdFile) && !data_input && SysStringLen(destination) == 0) return finish(19);
  if (flags & (vdSignTSTInfo | vdDer)) return finish(6);
  if (data_input) {
    LONG n = InputToBytes(second_input, flags, !(flags & vdTimeStamp), (flags & vdTimeStamp) != 0);
    if (n != 0) return finish(n);
  }

  CDataBlob blob;
  LONG n = 0;
  if (flags & vdFromFile) {
    const bool raw = (CfgToFile & vdFileDer) && !(flags & vdEncode);
    n = blob.ReadFile(std::u16string_view(input, SysStringLen(input)), raw);
  } else {
    n = blob.FromBase64Bstr(input);
  }
  if (n != 0) return finish(n);

  auto verify = [&](const BYTE* bytes, DWORD size) {
    return VerifySignedMessage(flags, bytes, size, &info, &early);
  };

  LONG result = 0;
  bool file_result = false;
  switch (flags & kOperationMask) {
    case vdEncode: {
      DWORD size = 0;
      CDataBlob::Buffer bytes = blob.Detach(&size);
      lastMessage = std::move(bytes);
      lastMessageLength = size;
      file_result = true;
      break;
    }
    case vdSign:
      result = verify(blob.data(), blob.size());
      file_result = result == 0;
      break;
    case vdEncrypt:
    case vdEncrypt | vdSign: {
      result = DecryptLastMessage(blob.data(), blob.size());
      if (result != 0 || !(flags & vdSign)) {
        file_result = result == 0;
        break;
      }
      // The decrypted content is the signed message, as DER or as Base64 text.
      CDataBlob inner;
      DWORD size = lastMessageLength;
      CDataBlob::Buffer bytes(lastMessage.release());
      lastMessageLength = 0;
      FreeLastMessage();
      if ((flags & vdFromFile) && (CfgToFile & vdFileDer)) {
        inner.Attach(&bytes, &size);
      } else {
        result = inner.DecodeBase64(reinterpret_cast<const char*>(bytes.get()), size);
        if (result != 0) break;
      }
      result = verify(inner.data(), inner.size());
      file_result = result == 0;
      break;
    }
    case vdSign | vdMessage: {
      std::unique_ptr<SignedMessage> message =
          SignedMessage::Parse({blob.data(), blob.size()}, nullptr);
      if (!message) {
        result = 23;
        break;
      }
      const int i = static_cast<int>(index);
      const SignerView* si = i >= 0 ? message->Signer(static_cast<size_t>(i)) : nullptr;
      platform::crypt::X509NamePtr issuer_name;
      if (si != nullptr) issuer_name = vardec::cms::IssuerNameOf(*si);
      const X509_NAME* issuer = issuer_name.get();
      const DWORD query = flags & kQueryMask;
      auto need_signer = [&]() {
        if (si != nullptr) return true;
        SetLastError(static_cast<DWORD>(CRYPT_E_INVALID_INDEX));
        result = 23;
        return false;
      };
      switch (query) {
        case 0: {
          const std::span<const BYTE> content = message->Content();
          if (!message->HasContent() || content.empty()) {
            result = 24;
            break;
          }
          CDataBlob::Buffer copy = AllocateBytes(content.size());
          if (!copy) {
            result = 2;
            break;
          }
          std::memcpy(copy.get(), content.data(), content.size());
          lastMessage.reset(copy.release());
          lastMessageLength = static_cast<DWORD>(content.size());
          file_result = true;
          break;
        }
        case vdCertCount:
          if (number_result != nullptr) {
            *number_result = static_cast<INT>(message->Store()->Certificates().size());
          }
          break;
        case vdSenderSignatureCount:
          if (number_result != nullptr) *number_result = static_cast<INT>(message->SignerCount());
          break;
        case vdSenderSignature: {
          if (!need_signer()) break;
          std::unique_ptr<char, FreeBytes> text;
          DWORD text_length = 0;
          result = EncodeBase64(si->signature.data(), static_cast<DWORD>(si->signature.size()),
                                &text, &text_length);
          if (result == 0) {
            PutText(text_result,
                    Widen(std::string_view(text.get(), text_length ? text_length - 1 : 0)));
          }
          break;
        }
        case vdSenderSignatureHashAlgorithm:
        case vdSenderSignatureHashEncryptionAlgorithm: {
          if (!need_signer()) break;
          const std::string& oid =
              query == vdSenderSignatureHashAlgorithm ? si->digestOid : si->signatureOid;
          if (oid.empty()) {
            result = 23;
            break;
          }
          PutText(text_result, Widen(oid));
          break;
        }
        case vdSenderSignatureCert:
          if (!need_signer()) break;
          CurrentSlot().signingCert = vardec::decode::FindSignerCert(*this, *message, i, &result);
          break;
        case vdSenderKeyExchangeCert:
          result = FindSenderKeyExchangeCert(*message);
          break;
        case vdSenderSignatureCertSN:
          if (!need_signer()) break;
          if (si->sidKind != vardec::cms::SidKind::kIssuerAndSerial) {
            result = 23;  // a signer named by its key identifier has no serial number
            break;
          }
          PutText(text_result, Widen(HexText(si->serialContent)));
          break;
        case vdSenderSignatureCertIssuerCN: {
          if (!need_signer()) break;
          const int at = issuer ? X509_NAME_get_index_by_NID(issuer, NID_commonName, -1) : -1;
          if (at < 0) {
            result = 3021;
            break;
          }
          PutText(text_result, platform::crypt::AttributeValueToUtf16(
                                   X509_NAME_ENTRY_get_data(X509_NAME_get_entry(issuer, at))));
          break;
        }
        case vdSenderSignatureCertIssuerStrSimple:
        case vdSenderSignatureCertIssuerStrOID:
        case vdSenderSignatureCertIssuerStrX500: {
          if (!need_signer()) break;
          const DWORD form = query == vdSenderSignatureCertIssuerStrSimple
                                 ? platform::crypt::CERT_SIMPLE_NAME_STR
                             : query == vdSenderSignatureCertIssuerStrOID
                                 ? platform::crypt::CERT_OID_NAME_STR
                                 : platform::crypt::CERT_X500_NAME_STR;
          std::optional<std::u16string> text =
              issuer ? platform::crypt::NameToString(issuer, form) : std::nullopt;
          if (!text) {
            result = 3021;
            break;
          }
          PutText(text_result, *text);
          break;
        }
        default:
          result = 6;
          break;
      }
      break;
    }
    case vdMessage | vdMessageType:
    case vdMessage | vdMessageOID: {
      std::optional<std::string> oid = ContentTypeOid(blob.data(), blob.size());
      if ((flags & kOperationMask) == (vdMessage | vdMessageType)) {
        INT type = 0;
        if (oid) {
          type = 1 + (*oid == kAsnOidSignedData ? 2 : 0) + (*oid == kAsnOidEnvelopedData ? 4 : 0);
        }
        if (!oid) SetLastError(0);
        if (number_result != nullptr) *number_result = type;
      } else if (!oid) {
        result = 23;
      } else {
        PutText(text_result, Widen(*oid));
      }
      break;
    }
    default:
      // Attaching and detaching data and checking time-stamp tokens belong to their own
      // operations, not to this dispatch.
      result = 6;
      break;
  }

  if (result == 0 && file_result && (flags & vdFile) && !data_input &&
      !(flags & vdSignatureDataDetach)) {
    result = SaveMessageOrUnpackBundle(std::u16string_view(destination, SysStringLen(destination)));
  }
  return finish(result);
}
