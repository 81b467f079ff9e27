// The create core: RunCreateOperation, the one routine behind every operation
// that produces a message (encode, sign, encrypt, sign and encrypt, time stamp), for a text or
// files, to a result string or to files.
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/create_shared/base64_codec.h"
#include "crypto/create/base64_stream.h"
#include "crypto/create/byte_writer.h"
#include "crypto/create_shared/chunked_file_writer.h"
#include "crypto/create/create_core.h"
#include "crypto/create/create_encrypt.h"
#include "crypto/create_shared/create_input.h"
#include "crypto/create/create_operation.h"
#include "crypto/create/create_sign.h"
#include "crypto/create_shared/data_blob.h"
#include "crypto/create/envelope_stream.h"
#include "crypto/create_shared/file_bundle.h"
#include "crypto/create_shared/output_file_list.h"
#include "crypto/create/prepare_certs.h"
#include "crypto/create/signed_encode_info.h"
#include "crypto/create_shared/streaming_digest.h"
#include "crypto/engine/ansi_text.h"
#include "crypto/engine/message_table.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/network_deadline.h"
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
  if (total > std::numeric_limits<DWORD>::max()) return kMsgOutOfMemory;
  CDataBlob::Buffer buffer = AllocateBytes(total);
  if (!buffer) return kMsgOutOfMemory;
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
    e = vardec::create::AddIntoExistingPkcs7(engine, *step.files, &step.result,
                                             *sign_info, step.flags, !(to_file & vdFileDer),
                                             &step.info);
    if (e == kMsgFileOpenFailed || e == kMsgEmptyFile) {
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
    e = OpenCurrentOutput(*step.files, &writer) ? 0 : kMsgFileCreateFailed;
    if (!e)
      e = vardec::StreamSignedMessage(engine, engine.lastMessage.get(), engine.lastMessageLength,
                                      *sign_info, step.flags, ToWriter(&writer));
    if (!e && !writer.Commit()) e = kMsgFileCreateFailed;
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
    return kMsgFileCreateFailed;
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
  if (total > std::numeric_limits<UINT>::max() / 2) return kMsgOutOfMemory;
  try {
    if (!ascii) {
      std::string text;
      text.reserve(total);
      for (const std::vector<BYTE>& piece : pieces) text.append(piece.begin(), piece.end());
      const std::u16string wide = platform::text::ToUtf16(text, CP_ACP);
      *output = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
      return *output == nullptr ? kMsgOutOfMemory : 0;
    }
  } catch (const std::bad_alloc&) {
    return kMsgOutOfMemory;
  }
  *output = SysAllocStringLen(nullptr, static_cast<UINT>(total));
  if (*output == nullptr) return kMsgOutOfMemory;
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
  CDataBlob::Buffer buffer = AllocateBytes(total, FillBy::kReads);
  if (!buffer) return kMsgOutOfMemory;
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
  if (!OpenCurrentOutput(files, &writer)) return kMsgFileCreateFailed;
  vardec::EnvelopeStream stream;
  if (LONG e = stream.Begin(engine, total, ToWriter(&writer))) return e;
  if (LONG e = ReadFilesIntoLastMessage(engine, file_list, total, rest,
                                        &vardec::EnvelopeStream::FeedThunk, &stream))
    return e;
  if (LONG e = stream.Finish()) return e;
  return writer.Commit() ? 0 : kMsgFileCreateFailed;
}

// StreamBase64Files: the Base64 text of the files of *file_list (`total` bytes, no header), in
// armour when `armour`, written to the current output file as they are read into the last
// message. 0, 4 (too long a text), 20, 2 or the bundle's number.
LONG StreamBase64Files(CCryptoContext& engine, COutputFileList& files, std::string* file_list,
                       DWORD total, bool armour, std::string::size_type* rest) {
  if (Base64EncodedSize(total, 72, 2) > std::numeric_limits<DWORD>::max())
    return kMsgBase64EncodeError;
  vardec::ChunkedFileWriter writer;
  if (!OpenCurrentOutput(files, &writer)) return kMsgFileCreateFailed;
  auto put = [&](const char* text) {
    return writer.Write(reinterpret_cast<const BYTE*>(text), std::strlen(text));
  };
  if (armour && !put(kBase64Begin)) return kMsgFileCreateFailed;
  vardec::Base64Stream sink(ToWriter(&writer));
  if (LONG e = ReadFilesIntoLastMessage(engine, file_list, total, rest,
                                        &vardec::Base64Stream::FeedThunk, &sink))
    return e;
  if (!sink.Finish() || (armour && !put(kBase64End))) return kMsgFileCreateFailed;
  return writer.Commit() ? 0 : kMsgFileCreateFailed;
}

constexpr DWORD kAllRoles =
    kRoleSenderSignature | kRoleSenderKeyExchange | kRoleReceiverKeyExchange;

// OutputForm: how the results of one operation are made and delivered, fixed at its start.
struct OutputForm {
  bool to_file = false;      // vdToFile: into the output files, not a result string
  bool with_header = false;  // the files' bundle carries its header
  bool der_result = false;   // DER into the files: no terminating zero to drop
  bool armour = false;       // each result between its BEGIN and END labels
  // Files encrypted to DER files, with no dialog that shows the content's hash: read in pieces
  // into the last message, each piece encrypted and written as it comes.
  bool stream_encrypt = false;
  // Files to a Base64 text file: encoded and written as they are read, the same way.
  bool stream_base64 = false;
};

OutputForm ChooseOutputForm(const CCryptoContext& engine, DWORD flags) {
  const DWORD operation = flags & kOperationMask;
  const bool files_in = (flags & vdFile) != 0;
  const bool der_files = (engine.CfgToFile & vdFileDer) != 0;
  OutputForm form;
  form.to_file = (flags & vdToFileAction) != 0;
  form.with_header = !(flags & (vdDetached | vdTimeStamp)) && engine.CfgFileHeader != 0;
  form.der_result = form.to_file && der_files && operation != vdEncode;
  form.armour = (engine.CfgFileSeparator & vdResultSeparator) && !(form.to_file && der_files);
  form.stream_encrypt = form.to_file && files_in && operation == vdEncrypt && form.der_result &&
                        !form.with_header &&
                        (engine.CfgWarningDlg == 0 || (engine.CfgWarningDlg & vdHideEncrypt));
  form.stream_base64 = form.to_file && files_in && operation == vdEncode && !form.with_header;
  return form;
}

// BeginOperation: no last message, the operation's time (also the validation time), and the
// arguments out of their ranges put back to their defaults.
void BeginOperation(CCryptoContext& engine, LONG* add_certs, DWORD* can_change) {
  engine.FreeLastMessage();
  GetSystemTimeAsFileTime(&engine.operationTime);
  engine.validationTime = engine.operationTime;
  if (*add_certs < 0 || *add_certs > 2) *add_certs = vdAddCertSignature;
  if (*can_change > 7) *can_change = 0;
}

// OpenOperationStores: "MY" for signing, "AddressBook" for encryption. 0, 4000 or 4001.
LONG OpenOperationStores(CCryptoContext& engine, DWORD flags) {
  if ((flags & vdSign) && !engine.OpenMyStore()) return kMsgMyStoreOpenFailed;
  if ((flags & vdEncrypt) && !engine.OpenAddressBookStore()) return kMsgAddressBookStoreOpenFailed;
  return 0;
}

// ResetLastCerts: with vdUseLastCerts the certificates this operation reuses are kept (the
// signing slots lose only their results), the others released; a time stamp releases the slots
// down to one; any other operation starts with no certificate.
void ResetLastCerts(CCryptoContext& engine, DWORD flags, LONG add_certs) {
  if (flags & vdUseLastCerts) {
    if (flags & vdSign)
      vardec::create::ClearSignatureResults(engine);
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
}

// CertsToPrepare: the arguments of the operation's certificate preparation.
struct CertsToPrepare {
  LONG add_certs;
  DWORD flags;
  DWORD can_change;

  // Prepare: PrepareOperationCerts; when it fails, every last certificate goes.
  LONG Prepare(CCryptoContext& engine, const std::function<LONG(std::string*)>& preview) const {
    const LONG e =
        vardec::create::PrepareOperationCerts(engine, add_certs, flags, can_change, preview);
    if (e) engine.ReleaseLastCerts(kAllRoles, 0, -1, false);
    return e;
  }
};

// ConfirmationText: the text the confirmation shows: the file list with vdFile, the last
// message in the ANSI code page (CfgCodePageNumber 1), else `input` converted to it. 0 or the
// conversion's number.
LONG ConfirmationText(const CCryptoContext& engine, BSTR input, DWORD flags,
                      const std::string& file_list, std::string* text) {
  if (flags & vdFile) {
    *text = file_list;
    return 0;
  }
  if (engine.CfgCodePageNumber == 1) {
    *text = MessageText(engine);
    return 0;
  }
  const std::u16string_view wide(input, SysStringLen(input));
  return vardec::ToAnsiText(wide.substr(0, wide.find(u'\0')), text);
}

// StreamFileResult: one result made from the files of *file_list (`total` bytes, no header) as
// they are read, encrypted or as Base64 text, into the current output file; with `certs` (the
// first result) an encryption's certificates are prepared first, the file list as the
// confirmation's text. 0 or the number of the first failure.
LONG StreamFileResult(CCryptoContext& engine, const OutputForm& form, COutputFileList& files,
                      std::string* file_list, DWORD total, std::string::size_type* rest,
                      const CertsToPrepare* certs) {
  if (!form.stream_encrypt)
    return StreamBase64Files(engine, files, file_list, total, form.armour, rest);
  if (certs != nullptr) {
    const auto preview = [file_list](std::string* text) {
      *text = *file_list;
      return LONG{0};
    };
    if (LONG e = certs->Prepare(engine, preview)) return e;
  }
  return StreamEncryptedFiles(engine, files, file_list, total, rest);
}

// SizeFiles: the first bundle call over *file_list (its header and total length), refusing with
// 40 more than encryption takes before a byte is read. 0 or the bundle's number.
LONG SizeFiles(CCryptoContext& engine, DWORD flags, bool with_header, std::string* file_list,
               DWORD* header, DWORD* total, std::string::size_type* rest) {
  LONG e = vardec::BuildFileBundle(engine, file_list, header, nullptr, total, with_header, rest);
  if (!e && (flags & vdEncrypt) && *total > vardec::kLargestEncryptedInput) e = kMsgEncryptionError;
  return e;
}

// ReadFilesForResult: the files of *file_list (sizes from SizeFiles) become the last message;
// files to be signed without a header are hashed while they are read, the digest kept in
// *content_digest when it covers every byte. The old last message is freed whatever happens.
// 0, 2 or the bundle's number.
LONG ReadFilesForResult(CCryptoContext& engine, DWORD flags, bool with_header,
                        std::string* file_list, DWORD header, DWORD total,
                        std::string::size_type* rest, std::vector<BYTE>* content_digest) {
  CDataBlob::Buffer buffer = AllocateBytes(total, FillBy::kReads);
  if (!buffer) {
    engine.FreeLastMessage();
    return kMsgOutOfMemory;
  }
  const char* digest_oid = nullptr;
  std::optional<vardec::StreamingDigest> digest;
  if ((flags & vdSign) && !with_header &&
      HashOidFromNumber(engine.CfgSignatureHashAlgorithmNumber, &digest_oid) == 0)
    digest.emplace(digest_oid);
  LONG e = vardec::BuildFileBundle(engine, file_list, &header, buffer.get(), &total, with_header,
                                   rest, digest ? &vardec::StreamingDigest::FeedThunk : nullptr,
                                   digest ? &*digest : nullptr);
  if (!e && digest) {
    auto [value, count] = digest->Finish();
    if (count == total) *content_digest = std::move(value);
  }
  engine.FreeLastMessage();
  if (e) return e;
  engine.lastMessage.reset(buffer.release());
  engine.lastMessageLength = total;
  return 0;
}

// PrependAuthentication: the authentication prefix (text 9006 in the ANSI code page, at most
// 511 bytes) put in front of the last message. 0 or 2.
LONG PrependAuthentication(CCryptoContext& engine) {
  std::u16string prefix;
  LoadLangString(kMsgAuthenticationStringPrefix, &prefix);
  std::string bytes = platform::text::FromUtf16(prefix, CP_ACP);
  if (bytes.size() > 511) bytes.resize(511);
  return PrependToMessage(engine, bytes);
}

// Delivery: where the results of an operation go: the output files, or the texts kept until
// the last result makes them the one result string.
struct Delivery {
  COutputFileList* files = nullptr;                  // with vdToFile
  std::vector<std::vector<BYTE>>* pieces = nullptr;  // otherwise
  BSTR* output = nullptr;
};

// DeliverResult: one result in its final length and form (a text loses its terminating zero;
// labels around it with `form.armour`) written to the current output file and the next one
// made current when `more` follow, or kept with the others and, after the last, made the
// result string. A result its handler streamed (`delivered`) is already in its file. 0 or a
// number.
LONG DeliverResult(const OutputForm& form, DWORD operation, std::vector<BYTE> result,
                   bool delivered, bool more, const Delivery& to) {
  if (!form.der_result && !result.empty() && result.back() == 0) result.pop_back();
  const bool b64 = operation == vdEncode;
  const std::string_view begin_label = !form.armour ? "" : b64 ? kBase64Begin : kPkcs7Begin;
  const std::string_view end_label = !form.armour ? "" : b64 ? kBase64End : kPkcs7End;
  if (form.to_file) {
    if (!delivered) {
      const LONG w = form.armour
                         ? WriteWrapped(*to.files, begin_label, result, end_label)
                         : to.files->Write(result.data(), static_cast<DWORD>(result.size()));
      if (w) return w;
    }
    return more ? to.files->NextPath(false) : 0;
  }
  try {
    if (form.armour) to.pieces->emplace_back(begin_label.begin(), begin_label.end());
    to.pieces->push_back(std::move(result));
    if (form.armour) to.pieces->emplace_back(end_label.begin(), end_label.end());
  } catch (const std::bad_alloc&) {
    return kMsgOutOfMemory;
  }
  return more ? 0 : PiecesToBstr(*to.pieces, to.output);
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

  BeginOperation(engine, &add_certs, &can_change);
  const DWORD operation = flags & kOperationMask;
  const OutputForm form = ChooseOutputForm(engine, flags);
  std::optional<COutputFileList> files;
  if (form.to_file) {
    files.emplace(engine.CfgToFile);
    if (LONG e = files->SetPaths(output ? *output : nullptr)) return finish(e);
  }
  if (LONG e = OpenOperationStores(engine, flags)) return finish(e);
  ResetLastCerts(engine, flags, add_certs);
  if (LONG e = InputToBytes(engine, input, flags, false, false)) {
    engine.FreeLastMessage();
    return finish(e);
  }

  const CertsToPrepare certs{add_certs, flags, can_change};

  // One result, or with vdFile one per input file while separate-file processing leaves more.
  std::string file_list;
  if (flags & vdFile) file_list = MessageText(engine);
  // The text results of a result string, kept as made until they become the one BSTR.
  std::vector<std::vector<BYTE>> accumulated;
  const Delivery delivery{files ? &*files : nullptr, &accumulated, output};
  bool first = true;
  for (;;) {
    std::string::size_type rest = std::string::npos;
    std::vector<BYTE> content_digest;
    // The output's lock from before anything is read: an input file may be the output itself
    // (a message extended in place), and a signature is added into what the file holds.
    if (files) files->BeginUpdate();
    if (flags & vdFile) {
      DWORD header = 0, total = 0;
      const LONG e = SizeFiles(engine, flags, form.with_header, &file_list, &header, &total, &rest);
      if (form.stream_encrypt || form.stream_base64) {
        engine.FreeLastMessage();
        if (e) return finish(e);
        if (LONG s = StreamFileResult(engine, form, *files, &file_list, total, &rest,
                                      first ? &certs : nullptr))
          return finish(s);
        if (rest == std::string::npos) break;
        if (LONG n = files->NextPath(false)) return finish(n);
        file_list.erase(0, rest);
        first = false;
        continue;
      }
      if (e) {
        engine.FreeLastMessage();
        return finish(e);
      }
      if (LONG r = ReadFilesForResult(engine, flags, form.with_header, &file_list, header, total,
                                      &rest, &content_digest))
        return finish(r);
    }
    // The certificates, prepared once with the text the confirmation shows.
    if (first && !(flags & (vdEncode | vdTimeStamp))) {
      // Only a confirmation shows the text: a large message is not copied for nothing.
      const auto preview = [&](std::string* text) {
        return ConfirmationText(engine, input, flags, file_list, text);
      };
      if (LONG e = certs.Prepare(engine, preview)) return finish(e);
    }
    if (flags & vdAuthenticate) {
      if (LONG e = PrependAuthentication(engine)) return finish(e);
    }
    // The operation's handler makes the result.
    CreateStep step;
    step.flags = flags;
    step.add_certs = add_certs;
    step.files = delivery.files;
    step.sign_info = &sign_info;
    step.content_digest = &content_digest;
    step.data = data;
    step.first_result = first;
    const CreateHandler handler = CreateHandlers().Find(operation);
    const LONG e = handler ? handler(engine, step) : kMsgInternalError;
    info = step.info;
    if (e) return finish(e);
    // The result goes where it ends up as it was made, the labels around it.
    const bool more = (flags & vdFile) && rest != std::string::npos;
    if (LONG d =
            DeliverResult(form, operation, std::move(step.result), step.delivered, more, delivery))
      return finish(d);
    if (!more) break;
    // The next file, a signature of its own: its time stamps get a network budget of their own.
    file_list.erase(0, rest);
    engine.FreeLastMessage();
    StartNetworkBudgetAnew();
    first = false;
  }
  return finish(0);
}

}  // namespace vardec::create
