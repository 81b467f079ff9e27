// The create core: CCryptoContext::RunCreateOperation, the one routine behind every operation
// that produces a message (encode, sign, encrypt, sign and encrypt, time stamp), for a text or
// files, to a result string or to files.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "crypto/create/create_core.h"
#include "crypto/create/create_sign.h"
#include "crypto/create/data_blob.h"
#include "crypto/create/file_bundle.h"
#include "crypto/create/output_file_list.h"
#include "crypto/create/signed_encode_info.h"
#include "crypto/create/streaming_digest.h"
#include "crypto/engine/message_table.h"
#include "crypto/engine/vd_action.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_time.h"
#include "platform/text/code_page.h"

namespace {

vardec::TimeStampStep g_time_stamp_step = nullptr;

constexpr char kPkcs7Begin[] = "-----BEGIN PKCS7-----\r\n";
constexpr char kPkcs7End[] = "-----END PKCS7-----\r\n";
constexpr char kBase64Begin[] = "-----BEGIN BASE64-----\r\n";
constexpr char kBase64End[] = "-----END BASE64-----\r\n";

std::string MessageText(const CCryptoContext& engine) {
  return std::string(reinterpret_cast<const char*>(engine.lastMessage.get()),
                     engine.lastMessageLength);
}

// SetMessageBytes: `bytes` become the last message. 0 or 2.
LONG SetMessageBytes(CCryptoContext& engine, const std::string& bytes) {
  CDataBlob::Buffer buffer = AllocateBytes(bytes.size());
  if (!buffer) return 2;
  std::memcpy(buffer.get(), bytes.data(), bytes.size());
  engine.FreeLastMessage();
  engine.lastMessage.reset(buffer.release());
  engine.lastMessageLength = static_cast<DWORD>(bytes.size());
  return 0;
}

}  // namespace

namespace vardec {

void SetTimeStampStep(TimeStampStep step) { g_time_stamp_step = step; }

}  // namespace vardec

void CCryptoContext::ClearSignatureResults() {
  for (CSignatureSlot& slot : signatureSlots) {
    slot.hashAlgorithm = 0;
    slot.authAttributes.reset();
    slot.signatureTimeStamp.reset();
    slot.archivalTimeStamps.clear();
    slot.currentArchival = 0;
    slot.signatureError.reset();
  }
}

LONG CCryptoContext::RunCreateOperation(BSTR input, BSTR* output, LONG add_certs, DWORD flags,
                                        DWORD can_change, BSTR data) {
  SetLastError(0);  // failures are refined from this operation's platform errors only
  constexpr DWORD kAllRoles =
      kRoleSenderSignature | kRoleSenderKeyExchange | kRoleReceiverKeyExchange;
  LONG info = 0;
  std::unique_ptr<CSignedEncodeInfo> sign_info;
  auto finish = [&](LONG e) {
    sign_info.reset();  // releases the private keys
    lastError.Set(e, info);
    log.WriteResult(e);
    return e;
  };

  // 1-2. The operation starts.
  FreeLastMessage();
  GetSystemTimeAsFileTime(&operationTime);
  validationTime = operationTime;
  if (add_certs < 0 || add_certs > 2) add_certs = vdAddCertSignature;
  if (can_change > 7) can_change = 0;
  const bool to_file = (flags & vdToFileAction) != 0;
  const DWORD operation = flags & kOperationMask;

  // 3. Output files.
  std::optional<COutputFileList> files;
  if (to_file) {
    files.emplace(CfgToFile);
    if (LONG e = files->SetPaths(output ? *output : nullptr)) return finish(e);
  }
  // 4. Stores.
  if ((flags & vdSign) && !OpenMyStore()) return finish(4000);
  if ((flags & vdEncrypt) && !OpenAddressBookStore()) return finish(4001);
  // 5. The last certificates.
  if (flags & vdUseLastCerts) {
    if (flags & vdSign)
      ClearSignatureResults();
    else
      ReleaseLastCerts(kRoleSenderSignature, 0, -1, false);
    if (add_certs != vdAddCertSignatureAndKeyExchange)
      ReleaseLastCerts(kRoleSenderKeyExchange, 0, -1, false);
    if (!(flags & vdEncrypt)) ReleaseLastCerts(kRoleReceiverKeyExchange, 0, -1, false);
  } else if (flags & vdTimeStamp) {
    ReleaseLastCerts(kRoleSenderSignature, 0, -1, true);
  } else {
    ReleaseLastCerts(kAllRoles, 0, -1, false);
  }
  // 6. The input.
  if (LONG e = InputToBytes(input, flags, false, false)) {
    FreeLastMessage();
    return finish(e);
  }

  // 7. One result, or one per input file.
  std::string file_list;
  if (flags & vdFile) file_list = MessageText(*this);
  const bool with_header = !(flags & (vdDetached | vdTimeStamp)) && CfgFileHeader != 0;
  const bool der_result = to_file && (CfgToFile & vdFileDer) && operation != vdEncode;
  const bool armour = (CfgFileSeparator & vdResultSeparator) && !(to_file && (CfgToFile & vdFileDer));
  std::string accumulated;
  bool first = true;
  for (;;) {
    std::string::size_type rest = std::string::npos;
    std::vector<BYTE> content_digest;
    if (flags & vdFile) {
      DWORD header = 0, total = 0;
      LONG e = BuildFileBundle(&file_list, &header, nullptr, &total, with_header, &rest);
      CDataBlob::Buffer buffer;
      if (!e) {
        buffer = AllocateBytes(total);
        if (!buffer) e = 2;
      }
      // Files to be signed are hashed while they are read.
      const char* digest_oid = nullptr;
      std::optional<vardec::StreamingDigest> digest;
      if (!e && (flags & vdSign) && !with_header &&
          HashOidFromNumber(CfgSignatureHashAlgorithmNumber, &digest_oid) == 0)
        digest.emplace(digest_oid);
      if (!e)
        e = BuildFileBundle(&file_list, &header, buffer.get(), &total, with_header, &rest,
                            digest ? &vardec::StreamingDigest::FeedThunk : nullptr,
                            digest ? &*digest : nullptr);
      if (!e && digest) {
        auto [value, count] = digest->Finish();
        if (count == total) content_digest = std::move(value);
      }
      FreeLastMessage();
      if (e) return finish(e);
      lastMessage.reset(buffer.release());
      lastMessageLength = total;
    }
    // 7.2 Certificates, prepared once with the preview text.
    if (first && !(flags & (vdEncode | vdTimeStamp))) {
      std::string preview;
      if (flags & vdFile) {
        preview = file_list;
      } else if (CfgCodePageNumber == 1) {
        preview = MessageText(*this);
      } else {
        const std::u16string_view text(input, SysStringLen(input));
        bool ok = true;
        preview = platform::text::FromUtf16(text.substr(0, text.find(u'\0')), CP_ACP, &ok);
      }
      if (LONG e = PrepareOperationCerts(add_certs, flags, can_change, preview)) {
        ReleaseLastCerts(kAllRoles, 0, -1, false);
        return finish(e);
      }
    }
    // 7.3 The authentication prefix.
    if (flags & vdAuthenticate) {
      std::u16string prefix;
      LoadLangString(9006, &prefix);
      std::string bytes = platform::text::FromUtf16(prefix, CP_ACP);
      if (bytes.size() > 511) bytes.resize(511);
      bytes += MessageText(*this);
      if (LONG e = SetMessageBytes(*this, bytes)) return finish(e);
    }
    // 7.4 Dispatch.
    std::vector<BYTE> result;
    LONG e = 0;
    if (operation == vdEncode) {
      std::unique_ptr<char, FreeBytes> text;
      DWORD n = 0;
      e = EncodeBase64(lastMessage.get(), lastMessageLength, &text, &n);
      if (!e) result.assign(text.get(), text.get() + n);
    } else if (operation == vdSign || operation == (vdSign | vdEncrypt)) {
      if (!sign_info) {
        sign_info = std::make_unique<CSignedEncodeInfo>();
        e = sign_info->Build(add_certs, signatureSlots, senderKeyExchangeCert, flags,
                             CfgSignatureHashAlgorithmNumber,
                             CfgSigningCertificateHashAlgorithmNumber, CfgSign, &log);
        if (e) return finish(e);
      }
      // Set for every result: a digest of an earlier file must never stand for this one.
      sign_info->SetContentDigest(content_digest, lastMessage.get(), lastMessageLength);
      bool encode_new = true;
      if (to_file && (CfgToFile & vdAddIntoPkcs7) && !(CfgToFile & vdOverwrite)) {
        e = AddIntoExistingPkcs7(files->CurrentPath(), &result, *sign_info, flags,
                                 !(CfgToFile & vdFileDer));
        if (e == 14 || e == 29) {
          e = 0;
          result.clear();
        } else {
          encode_new = false;
        }
      }
      if (!e && encode_new)
        e = EncodeSignedMessage(lastMessage.get(), lastMessageLength, &result, *sign_info, flags,
                                &info);
      if (!e && (flags & vdEncrypt)) {
        std::vector<BYTE> enveloped;
        e = EncryptForRecipients(result.data(), static_cast<DWORD>(result.size()), &enveloped,
                                 flags);
        result = std::move(enveloped);
      }
    } else if (operation == vdEncrypt) {
      e = EncryptForRecipients(lastMessage.get(), lastMessageLength, &result, flags);
    } else if (operation == vdTimeStamp) {
      e = g_time_stamp_step ? g_time_stamp_step(*this, flags, &result, &info, data) : 6;
    } else {
      e = 6;
    }
    if (e) return finish(e);
    // 7.5-7.6 Length and form.
    if (!der_result && !result.empty() && result.back() == 0) result.pop_back();
    std::string piece(result.begin(), result.end());
    if (armour) {
      const bool b64 = operation == vdEncode;
      piece = std::string(b64 ? kBase64Begin : kPkcs7Begin) + piece + (b64 ? kBase64End : kPkcs7End);
    }
    const bool more = (flags & vdFile) && rest != std::string::npos;
    // 7.7 Delivery.
    if (to_file) {
      if (LONG w = files->Write(reinterpret_cast<const BYTE*>(piece.data()),
                                static_cast<DWORD>(piece.size())))
        return finish(w);
      if (more) {
        if (LONG n = files->NextPath(false)) return finish(n);
      }
    } else {
      accumulated += piece;
      if (!more) {
        const std::u16string wide = platform::text::ToUtf16(accumulated, CP_ACP);
        *output = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        if (*output == nullptr) return finish(2);
      }
    }
    if (!more) break;
    // 7.8 The next file.
    file_list.erase(0, rest);
    FreeLastMessage();
    first = false;
  }
  return finish(0);
}
