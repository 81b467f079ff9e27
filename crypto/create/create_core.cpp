// The create core: RunCreateOperation, the one routine behind every operation
// that produces a message (encode, sign, encrypt, sign and encrypt, time stamp), for a text or
// files, to a result string or to files.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/create/base64_codec.h"
#include "crypto/create/base64_stream.h"
#include "crypto/create/byte_writer.h"
#include "crypto/create/chunked_file_writer.h"
#include "crypto/create/create_core.h"
#include "crypto/create/create_encrypt.h"
#include "crypto/create/create_input.h"
#include "crypto/create/create_operation.h"
#include "crypto/create/create_sign.h"
#include "crypto/create/data_blob.h"
#include "crypto/create/envelope_stream.h"
#include "crypto/create/file_bundle.h"
#include "crypto/create/output_file_list.h"
#include "crypto/create/prepare_certs.h"
#include "crypto/create/signed_encode_info.h"
#include "crypto/create/streaming_digest.h"
#include "crypto/engine/ansi_text.h"
#include "crypto/engine/message_table.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_action.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_time.h"
#include "platform/text/code_page.h"
#include "platform/text/file_name.h"

namespace {

constexpr char kPkcs7Begin[] = "-----BEGIN PKCS7-----\r\n";
constexpr char kPkcs7End[] = "-----END PKCS7-----\r\n";
constexpr char kBase64Begin[] = "-----BEGIN BASE64-----\r\n";
constexpr char kBase64End[] = "-----END BASE64-----\r\n";

std::string MessageText(const CCryptoContext& engine) {
  return std::string(reinterpret_cast<const char*>(engine.lastMessage.get()),
                     engine.lastMessageLength);
}

// PrependToMessage: `prefix` put in front of the last message, in one new buffer. 0 or 2.
LONG PrependToMessage(CCryptoContext& engine, const std::string& prefix) {
  const std::size_t total = prefix.size() + engine.lastMessageLength;
  if (total > std::numeric_limits<DWORD>::max()) return 2;
  CDataBlob::Buffer buffer = AllocateBytes(total);
  if (!buffer) return 2;
  std::memcpy(buffer.get(), prefix.data(), prefix.size());
  if (engine.lastMessageLength > 0)
    std::memcpy(buffer.get() + prefix.size(), engine.lastMessage.get(), engine.lastMessageLength);
  engine.FreeLastMessage();
  engine.lastMessage = std::move(buffer);
  engine.lastMessageLength = static_cast<DWORD>(total);
  return 0;
}

// EncodeResult: the Base64 text of the last message, made once into the step's result (its
// terminating zero counted). 0, 4 or 2.
LONG EncodeResult(CCryptoContext& engine, vardec::CreateStep& step) {
  return vardec::EncodeBase64Into(engine.lastMessage.get(), engine.lastMessageLength,
                                  &step.result);
}

// OpenCurrentOutput: the new version of the current output file opened in the list's mode.
// False when there is no current path or it cannot be created.
bool OpenCurrentOutput(const COutputFileList& files, vardec::ChunkedFileWriter* writer) {
  try {
    return !files.CurrentPath().empty() &&
           writer->Open(platform::text::FsPathFromAnsi(files.CurrentPath()), files.Mode());
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// ToWriter: the stream writer that appends to `writer`.
vardec::ByteWriter ToWriter(vardec::ChunkedFileWriter* writer) {
  return [writer](const BYTE* data, std::size_t size) { return writer->Write(data, size); };
}

// SignResult: the signed message of the last message, added into the output file's message when
// CfgToFile asks for it (a missing or empty file gets a new message); with vdEncrypt it is then
// enveloped for the receivers.
LONG SignResult(CCryptoContext& engine, vardec::CreateStep& step) {
  std::unique_ptr<CSignedEncodeInfo>& sign_info = *step.sign_info;
  if (!sign_info) {
    sign_info = std::make_unique<CSignedEncodeInfo>();
    if (LONG e = sign_info->Build(step.add_certs, engine.signatureSlots,
                                  engine.senderKeyExchangeCert, step.flags,
                                  engine.CfgSignatureHashAlgorithmNumber,
                                  engine.CfgSigningCertificateHashAlgorithmNumber,
                                  engine.CfgSign, &engine.log, engine.keyCache.get(), &engine))
      return vardec::RefineSignNumber(e);
  }
  // Set for every result: a digest of an earlier file must never stand for this one.
  sign_info->SetContentDigest(*step.content_digest, engine.lastMessage.get(),
                              engine.lastMessageLength);
  LONG e = 0;
  bool encode_new = true;
  const SHORT to_file = engine.CfgToFile;
  if (step.files != nullptr && (to_file & vdAddIntoPkcs7) && !(to_file & vdOverwrite)) {
    e = vardec::create::AddIntoExistingPkcs7(engine, step.files->CurrentPath(), &step.result,
                                             *sign_info, step.flags, !(to_file & vdFileDer));
    if (e == 14 || e == 29) {
      e = 0;
      step.result.clear();
    } else {
      encode_new = false;
    }
  }
  // A DER file that nothing changes after signing is written as it is encoded: the content
  // goes from the last message straight to the file, with no message-sized buffer between.
  const bool stream = encode_new && step.files != nullptr && (to_file & vdFileDer) &&
                      !(step.flags & vdEncrypt) && !vardec::NeedsCadesStep(engine);
  if (!e && stream) {
    vardec::ChunkedFileWriter writer;
    e = OpenCurrentOutput(*step.files, &writer) ? 0 : 20;
    if (!e)
      e = vardec::StreamSignedMessage(engine, engine.lastMessage.get(), engine.lastMessageLength,
                                      *sign_info, step.flags, ToWriter(&writer));
    if (!e && !writer.Commit()) e = 20;
    step.delivered = e == 0;
  } else if (!e && encode_new) {
    e = vardec::create::EncodeSignedMessage(engine, engine.lastMessage.get(),
                                            engine.lastMessageLength, &step.result, *sign_info,
                                            step.flags, &step.info);
  }
  if (!e && (step.flags & vdEncrypt)) {
    std::vector<BYTE> enveloped;
    e = vardec::create::EncryptForRecipients(
        engine, step.result.data(), static_cast<DWORD>(step.result.size()), &enveloped, step.flags);
    step.result = std::move(enveloped);
  }
  return e;
}

LONG EncryptResult(CCryptoContext& engine, vardec::CreateStep& step) {
  return vardec::create::EncryptForRecipients(engine, engine.lastMessage.get(),
                                              engine.lastMessageLength, &step.result, step.flags);
}

// WriteWrapped: `result` between two labels written to the current output file in one step.
// 0 or 20.
LONG WriteWrapped(const COutputFileList& files, std::string_view begin,
                  const std::vector<BYTE>& result, std::string_view end) {
  vardec::ChunkedFileWriter writer;
  const auto put = [&writer](std::string_view text) {
    return writer.Write(reinterpret_cast<const BYTE*>(text.data()), text.size());
  };
  if (!OpenCurrentOutput(files, &writer) || !put(begin) ||
      !writer.Write(result.data(), result.size()) || !put(end) || !writer.Commit())
    return 20;
  return 0;
}

// PiecesToBstr: a new BSTR of the texts `pieces` one after another, read in the ANSI code
// page: ASCII (all Base64 and armour text) widened straight into the string, anything else
// converted by the code page. 0 or 2 (*output null).
LONG PiecesToBstr(const std::vector<std::vector<BYTE>>& pieces, BSTR* output) {
  *output = nullptr;
  std::size_t total = 0;
  bool ascii = true;
  for (const std::vector<BYTE>& piece : pieces) {
    total += piece.size();
    ascii = ascii && std::all_of(piece.begin(), piece.end(), [](BYTE b) { return b < 0x80; });
  }
  if (total > std::numeric_limits<UINT>::max() / 2) return 2;
  try {
    if (!ascii) {
      std::string text;
      text.reserve(total);
      for (const std::vector<BYTE>& piece : pieces) text.append(piece.begin(), piece.end());
      const std::u16string wide = platform::text::ToUtf16(text, CP_ACP);
      *output = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
      return *output == nullptr ? 2 : 0;
    }
  } catch (const std::bad_alloc&) {
    return 2;
  }
  *output = SysAllocStringLen(nullptr, static_cast<UINT>(total));
  if (*output == nullptr) return 2;
  WCHAR* at = *output;
  for (const std::vector<BYTE>& piece : pieces) at = std::copy(piece.begin(), piece.end(), at);
  return 0;
}

// ReadFilesIntoLastMessage: the files of *file_list (sizes from the first bundle call: `total`
// bytes, no header) read once into the buffer that becomes the last message, as the data the
// operation processed; `on_read` sees each piece as soon as it is read, so the result is made
// while the files are read and nothing is copied. 0, 2 or the bundle's number.
LONG ReadFilesIntoLastMessage(CCryptoContext& engine, std::string* file_list, DWORD total,
                              std::string::size_type* rest,
                              void (*on_read)(void*, const BYTE*, DWORD), void* context) {
  CDataBlob::Buffer buffer = AllocateBytes(total);
  if (!buffer) return 2;
  DWORD header = 0;
  if (LONG e = vardec::BuildFileBundle(engine, file_list, &header, buffer.get(), &total, false,
                                       rest, on_read, context))
    return e;
  engine.FreeLastMessage();
  engine.lastMessage = std::move(buffer);
  engine.lastMessageLength = total;
  return 0;
}

// StreamEncryptedFiles: the enveloped message of the files of *file_list (`total` bytes, no
// header) written to the current output file as they are read into the last message. 0 or the
// number of the first failure.
LONG StreamEncryptedFiles(CCryptoContext& engine, COutputFileList& files, std::string* file_list,
                          DWORD total, std::string::size_type* rest) {
  vardec::ChunkedFileWriter writer;
  if (!OpenCurrentOutput(files, &writer)) return 20;
  vardec::EnvelopeStream stream;
  if (LONG e = stream.Begin(engine, total, ToWriter(&writer))) return e;
  if (LONG e = ReadFilesIntoLastMessage(engine, file_list, total, rest,
                                        &vardec::EnvelopeStream::FeedThunk, &stream))
    return e;
  if (LONG e = stream.Finish()) return e;
  return writer.Commit() ? 0 : 20;
}

// StreamBase64Files: the Base64 text of the files of *file_list (`total` bytes, no header), in
// armour when `armour`, written to the current output file as they are read into the last
// message. 0, 4 (too long a text), 20, 2 or the bundle's number.
LONG StreamBase64Files(CCryptoContext& engine, COutputFileList& files, std::string* file_list,
                       DWORD total, bool armour, std::string::size_type* rest) {
  if (Base64EncodedSize(total, 72, 2) > std::numeric_limits<DWORD>::max()) return 4;
  vardec::ChunkedFileWriter writer;
  if (!OpenCurrentOutput(files, &writer)) return 20;
  auto put = [&](const char* text) {
    return writer.Write(reinterpret_cast<const BYTE*>(text), std::strlen(text));
  };
  if (armour && !put(kBase64Begin)) return 20;
  vardec::Base64Stream sink(ToWriter(&writer));
  if (LONG e = ReadFilesIntoLastMessage(engine, file_list, total, rest,
                                        &vardec::Base64Stream::FeedThunk, &sink))
    return e;
  if (!sink.Finish() || (armour && !put(kBase64End))) return 20;
  return writer.Commit() ? 0 : 20;
}

}  // namespace

namespace vardec {

HandlerRegistry<CreateHandler>& CreateHandlers() {
  static HandlerRegistry<CreateHandler> table = [] {
    HandlerRegistry<CreateHandler> t;
    t.Add(vdEncode, &EncodeResult);
    t.Add(vdSign, &SignResult);
    t.Add(vdSign | vdEncrypt, &SignResult);
    t.Add(vdEncrypt, &EncryptResult);
    return t;
  }();
  return table;
}

}  // namespace vardec

namespace vardec::create {

void ClearSignatureResults(CCryptoContext& engine) {
  for (CSignatureSlot& slot : engine.signatureSlots) {
    slot.hashAlgorithm = 0;
    slot.authAttributes.reset();
    slot.signatureTimeStamp.reset();
    slot.archivalTimeStamps.clear();
    slot.currentArchival = 0;
    slot.signatureError.reset();
  }
}

LONG RunCreateOperation(CCryptoContext& engine, BSTR input, BSTR* output, LONG add_certs,
                        DWORD flags, DWORD can_change, BSTR data) {
  SetLastError(0);  // failures are refined from this operation's platform errors only
  constexpr DWORD kAllRoles =
      kRoleSenderSignature | kRoleSenderKeyExchange | kRoleReceiverKeyExchange;
  LONG info = 0;
  std::unique_ptr<CSignedEncodeInfo> sign_info;
  auto finish = [&](LONG e) {
    // A key that did not open keeps the key layer's reason beside 501.
    if (e == kMsgSigningKeyUnusable && info == 0) info = static_cast<LONG>(GetLastError());
    sign_info.reset();  // releases the private keys
    engine.lastError.Set(e, info);
    engine.log.WriteResult(e);
    return e;
  };

  // 1-2. The operation starts.
  engine.FreeLastMessage();
  GetSystemTimeAsFileTime(&engine.operationTime);
  engine.validationTime = engine.operationTime;
  if (add_certs < 0 || add_certs > 2) add_certs = vdAddCertSignature;
  if (can_change > 7) can_change = 0;
  const bool to_file = (flags & vdToFileAction) != 0;
  const DWORD operation = flags & kOperationMask;

  // 3. Output files.
  std::optional<COutputFileList> files;
  if (to_file) {
    files.emplace(engine.CfgToFile);
    if (LONG e = files->SetPaths(output ? *output : nullptr)) return finish(e);
  }
  // 4. Stores.
  if ((flags & vdSign) && !engine.OpenMyStore()) return finish(4000);
  if ((flags & vdEncrypt) && !engine.OpenAddressBookStore()) return finish(4001);
  // 5. The last certificates.
  if (flags & vdUseLastCerts) {
    if (flags & vdSign)
      ClearSignatureResults(engine);
    else
      engine.ReleaseLastCerts(kRoleSenderSignature, 0, -1, false);
    if (add_certs != vdAddCertSignatureAndKeyExchange)
      engine.ReleaseLastCerts(kRoleSenderKeyExchange, 0, -1, false);
    if (!(flags & vdEncrypt)) engine.ReleaseLastCerts(kRoleReceiverKeyExchange, 0, -1, false);
  } else if (flags & vdTimeStamp) {
    engine.ReleaseLastCerts(kRoleSenderSignature, 0, -1, true);
  } else {
    engine.ReleaseLastCerts(kAllRoles, 0, -1, false);
  }
  // 6. The input.
  if (LONG e = InputToBytes(engine, input, flags, false, false)) {
    engine.FreeLastMessage();
    return finish(e);
  }

  // 7. One result, or one per input file.
  std::string file_list;
  if (flags & vdFile) file_list = MessageText(engine);
  const bool with_header = !(flags & (vdDetached | vdTimeStamp)) && engine.CfgFileHeader != 0;
  const bool der_result = to_file && (engine.CfgToFile & vdFileDer) && operation != vdEncode;
  const bool armour =
      (engine.CfgFileSeparator & vdResultSeparator) && !(to_file && (engine.CfgToFile & vdFileDer));
  // Files encrypted to DER files, with no dialog that shows the content's hash, stream: read in
  // pieces into the last message, each piece encrypted and written as it comes.
  const bool stream_encrypt = to_file && (flags & vdFile) && operation == vdEncrypt && der_result &&
                              !with_header &&
                              (engine.CfgWarningDlg == 0 || (engine.CfgWarningDlg & vdHideEncrypt));
  // Files to a Base64 text file stream too.
  const bool stream_base64 = to_file && (flags & vdFile) && operation == vdEncode && !with_header;
  // The text results of a result string, kept as made until they become the one BSTR.
  std::vector<std::vector<BYTE>> accumulated;
  bool first = true;
  for (;;) {
    std::string::size_type rest = std::string::npos;
    std::vector<BYTE> content_digest;
    if (flags & vdFile) {
      DWORD header = 0, total = 0;
      LONG e = BuildFileBundle(engine, &file_list, &header, nullptr, &total, with_header, &rest);
      // Too much to encrypt: refused by its size, before a byte is read.
      if (!e && (flags & vdEncrypt) && total > kLargestEncryptedInput) e = 40;
      if (stream_encrypt || stream_base64) {
        engine.FreeLastMessage();
        if (e) return finish(e);
        if (first && stream_encrypt) {
          if (LONG p = PrepareOperationCerts(engine, add_certs, flags, can_change,
                                             [&](std::string* text) {
                                               *text = file_list;
                                               return LONG{0};
                                             })) {
            engine.ReleaseLastCerts(kAllRoles, 0, -1, false);
            return finish(p);
          }
        }
        if (LONG s = stream_encrypt
                         ? StreamEncryptedFiles(engine, *files, &file_list, total, &rest)
                         : StreamBase64Files(engine, *files, &file_list, total, armour, &rest))
          return finish(s);
        if (rest == std::string::npos) break;
        if (LONG n = files->NextPath(false)) return finish(n);
        file_list.erase(0, rest);
        first = false;
        continue;
      }
      CDataBlob::Buffer buffer;
      if (!e) {
        buffer = AllocateBytes(total);
        if (!buffer) e = 2;
      }
      // Files to be signed are hashed while they are read.
      const char* digest_oid = nullptr;
      std::optional<StreamingDigest> digest;
      if (!e && (flags & vdSign) && !with_header &&
          HashOidFromNumber(engine.CfgSignatureHashAlgorithmNumber, &digest_oid) == 0)
        digest.emplace(digest_oid);
      if (!e)
        e = BuildFileBundle(engine, &file_list, &header, buffer.get(), &total, with_header, &rest,
                            digest ? &StreamingDigest::FeedThunk : nullptr,
                            digest ? &*digest : nullptr);
      if (!e && digest) {
        auto [value, count] = digest->Finish();
        if (count == total) content_digest = std::move(value);
      }
      engine.FreeLastMessage();
      if (e) return finish(e);
      engine.lastMessage.reset(buffer.release());
      engine.lastMessageLength = total;
    }
    // 7.2 Certificates, prepared once with the preview text.
    if (first && !(flags & (vdEncode | vdTimeStamp))) {
      // Only a confirmation shows the text: a large message is not copied for nothing.
      const auto preview = [&](std::string* text) -> LONG {
        if (flags & vdFile) {
          *text = file_list;
          return 0;
        }
        if (engine.CfgCodePageNumber == 1) {
          *text = MessageText(engine);
          return 0;
        }
        const std::u16string_view wide(input, SysStringLen(input));
        return ToAnsiText(wide.substr(0, wide.find(u'\0')), text);
      };
      if (LONG e = PrepareOperationCerts(engine, add_certs, flags, can_change, preview)) {
        engine.ReleaseLastCerts(kAllRoles, 0, -1, false);
        return finish(e);
      }
    }
    // 7.3 The authentication prefix.
    if (flags & vdAuthenticate) {
      std::u16string prefix;
      LoadLangString(9006, &prefix);
      std::string bytes = platform::text::FromUtf16(prefix, CP_ACP);
      if (bytes.size() > 511) bytes.resize(511);
      if (LONG e = PrependToMessage(engine, bytes)) return finish(e);
    }
    // 7.4 Dispatch.
    CreateStep step;
    step.flags = flags;
    step.add_certs = add_certs;
    step.files = files ? &*files : nullptr;
    step.sign_info = &sign_info;
    step.content_digest = &content_digest;
    step.data = data;
    step.first_result = first;
    const CreateHandler handler = CreateHandlers().Find(operation);
    const LONG e = handler ? handler(engine, step) : 6;
    info = step.info;
    std::vector<BYTE> result = std::move(step.result);
    if (e) return finish(e);
    // 7.5-7.6 Length and form.
    if (!der_result && !result.empty() && result.back() == 0) result.pop_back();
    const bool b64 = operation == vdEncode;
    const std::string_view begin_label = !armour ? "" : b64 ? kBase64Begin : kPkcs7Begin;
    const std::string_view end_label = !armour ? "" : b64 ? kBase64End : kPkcs7End;
    const bool more = (flags & vdFile) && rest != std::string::npos;
    // 7.7 Delivery: the result goes where it ends up as it was made, the labels around it.
    if (to_file) {
      // A handler that streamed its result has already delivered it.
      const LONG w = step.delivered ? 0
                     : armour       ? WriteWrapped(*files, begin_label, result, end_label)
                                    : files->Write(result.data(), static_cast<DWORD>(result.size()));
      if (w) return finish(w);
      if (more) {
        if (LONG n = files->NextPath(false)) return finish(n);
      }
    } else {
      try {
        if (armour) accumulated.emplace_back(begin_label.begin(), begin_label.end());
        accumulated.push_back(std::move(result));
        if (armour) accumulated.emplace_back(end_label.begin(), end_label.end());
      } catch (const std::bad_alloc&) {
        return finish(2);
      }
      if (!more) {
        if (LONG t = PiecesToBstr(accumulated, output)) return finish(t);
      }
    }
    if (!more) break;
    // 7.8 The next file.
    file_list.erase(0, rest);
    engine.FreeLastMessage();
    first = false;
  }
  return finish(0);
}

}  // namespace vardec::create
