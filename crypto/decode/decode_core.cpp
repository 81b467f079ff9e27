// The decode core: every operation that reads a message (decode, decrypt, verify attached and
// detached, the information queries, message type and OID) on the engine.
#include <openssl/asn1t.h>
#include <openssl/cms.h>
#include <openssl/objects.h>

#include <cstring>
#include <optional>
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

void PutText(BSTR* out, const std::u16string& text) {
  if (out == nullptr) return;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace

LONG CCryptoContext::DecryptLastMessage(const BYTE* der, DWORD length) {
  if (!myStore) myStore = CertStore::OpenSystem(platform::crypt::kStoreMy);
  if (!myStore) return 4000;
  const unsigned char* p = der;
  platform::crypt::CmsContentInfoPtr cms(
      d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(length)));
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_enveloped) {
    SetLastError(static_cast<DWORD>(CRYPT_E_UNEXPECTED_MSG_TYPE));
    return 2000;
  }
  LONG result = 2000;
  SetLastError(static_cast<DWORD>(CRYPT_E_NO_DECRYPT_CERT));
  for (const CertContextRef& cert : myStore->Certificates()) {
    if (!cert->key_link()) continue;
    const DWORD before = GetLastError();
    platform::crypt::EvpPkeyPtr key = platform::crypt::AcquirePrivateKey(*cert);
    if (!key) {
      SetLastError(before);
      continue;
    }
    platform::crypt::BioPtr out(BIO_new(BIO_s_mem()));
    if (!out) break;
    if (CMS_decrypt(cms.get(), key.get(), cert->x509(), nullptr, out.get(), CMS_BINARY) == 1) {
      BUF_MEM* mem = nullptr;
      BIO_get_mem_ptr(out.get(), &mem);
      FreeLastMessage();
      CDataBlob::Buffer copy = AllocateBytes(mem->length);
      if (!copy) {
        result = 2;
      } else {
        std::memcpy(copy.get(), mem->data, mem->length);
        lastMessage.reset(copy.release());
        lastMessageLength = static_cast<DWORD>(mem->length);
        if (currentReceiver >= 0 && currentReceiver < static_cast<LONG>(receiverCerts.size())) {
          receiverCerts[currentReceiver] = cert;
        }
        SetLastError(0);
        result = 0;
      }
      break;
    }
    SetLastError(static_cast<DWORD>(CRYPT_E_NO_DECRYPT_CERT));
  }
  if (result != 0) FreeLastMessage();
  return result;
}

LONG CCryptoContext::RunDecodeOperation(BSTR input, DWORD flags, BSTR destination,
                                        BSTR second_input, LONG index, BSTR* text_result,
                                        INT* number_result) {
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
