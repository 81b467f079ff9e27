// The decode core: every operation that reads a message (decode, decrypt, verify attached and
// detached, the information queries, message type and OID) on the engine, through a table from
// operation to handler.
#include "crypto/decode/decode_core.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "asn1/asn_oid.h"
#include "asn1/asn_oids.h"
#include "asn1/der_reader.h"
#include "crypto/cms/signed_message.h"
#include "crypto/create_shared/create_input.h"
#include "crypto/create_shared/file_bundle.h"
#include "crypto/decode/decrypt.h"
#include "crypto/decode/decrypt_file.h"
#include "crypto/decode/detached_data_digests.h"
#include "crypto/decode/sign_ver_dialog.h"
#include "crypto/decode/verify_signed.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_action.h"
#include "crypto/engine/vd_enums.h"
#include "platform/com/bstr.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_time.h"

namespace {

using vardec::DecodeStep;
using vardec::cms::SignedMessage;

// ContentTypeOid: the content type of a ContentInfo (SEQUENCE { OID, [0] ... }), or nullopt
// when the bytes are not one.
std::optional<std::string> ContentTypeOid(const BYTE* data, DWORD size) {
  std::span<const BYTE> in(data, size);
  std::string oid;
  const bool read = asn1::Nested(&in, kAsnTagSequence, [&oid](std::span<const BYTE>* fields) {
    asn1::Tlv type, content;
    CAsnObjectIdentifier decoded;
    if (!asn1::ReadTlvExpecting(fields, kAsnTagOid, &type) ||
        decoded.DecodeAt(type.element.data(), type.element.size(), 1, 0) != 0 || !decoded.text) {
      return false;
    }
    oid = decoded.text.get();
    // The content, when present, is one element of a class other than universal (the [0]).
    return fields->empty() ||
           (asn1::ReadTlv(fields, &content) && (content.tag & kAsnClassBits) != 0);
  });
  if (!read || !in.empty() || oid.empty()) return std::nullopt;
  return oid;
}

// Decode: the input's bytes become lastMessage.
LONG Decode(CCryptoContext& engine, DecodeStep& step) {
  DWORD size = 0;
  CDataBlob::Buffer bytes = step.blob->Detach(&size);
  engine.lastMessage = std::move(bytes);
  engine.lastMessageLength = size;
  step.file_result = true;
  return 0;
}

LONG VerifyBytes(CCryptoContext& engine, DecodeStep& step, const BYTE* bytes, DWORD size) {
  const LONG result = vardec::decode::VerifySignedMessage(
      engine, step.flags, bytes, size, &step.info, &step.early, &step.content_digests);
  step.file_result = result == 0;
  return result;
}

LONG Verify(CCryptoContext& engine, DecodeStep& step) {
  return VerifyBytes(engine, step, step.blob->data(), step.blob->size());
}

// DecryptInput: the enveloped message of the input decrypted; a DER file is streamed, or, when
// its shape is not one the streaming reader follows, read whole as any other input.
LONG DecryptInput(CCryptoContext& engine, DecodeStep& step) {
  if (step.input_file.empty()) {
    return vardec::decode::DecryptLastMessage(engine, step.blob->data(), step.blob->size());
  }
  platform::UniqueFd fd;
  std::uint64_t size = 0;
  if (const LONG n = OpenMessageFile(step.input_file, &fd, &size); n != 0) return n;
  if (const std::optional<LONG> n = vardec::DecryptEnvelopedFile(engine, fd.get(), size)) {
    return *n;
  }
  fd.Reset();
  if (const LONG n = step.blob->ReadFile(step.input_file, true); n != 0) return n;
  return vardec::decode::DecryptLastMessage(engine, step.blob->data(), step.blob->size());
}

// StreamsInputFile: whether the operation `flags` decrypts a DER file, which its handler then
// reads itself.
bool StreamsInputFile(const CCryptoContext& engine, DWORD flags) {
  const DWORD operation = flags & kOperationMask;
  return (flags & vdFromFile) && (engine.CfgToFile & vdFileDer) &&
         (operation == vdEncrypt || operation == (vdEncrypt | vdSign));
}

// Decrypt: the enveloped message decrypted with a personal certificate; with vdSign its content
// is a signed message (DER, or Base64 text), which is then verified.
LONG Decrypt(CCryptoContext& engine, DecodeStep& step) {
  LONG result = DecryptInput(engine, step);
  if (result != 0 || !(step.flags & vdSign)) {
    step.file_result = result == 0;
    return result;
  }
  CDataBlob inner;
  DWORD size = engine.lastMessageLength;
  CDataBlob::Buffer bytes(engine.lastMessage.release());
  engine.lastMessageLength = 0;
  engine.FreeLastMessage();
  if ((step.flags & vdFromFile) && (engine.CfgToFile & vdFileDer)) {
    inner.Attach(&bytes, &size);
  } else {
    result = inner.DecodeBase64(reinterpret_cast<const char*>(bytes.get()), size);
    if (result != 0) return result;
  }
  return VerifyBytes(engine, step, inner.data(), inner.size());
}

// Query: the information query that the query bits choose, on the parsed signed message.
LONG Query(CCryptoContext& engine, DecodeStep& step) {
  std::unique_ptr<SignedMessage> message =
      SignedMessage::Parse({step.blob->data(), step.blob->size()}, nullptr);
  if (!message) return kMsgDecodeFailed;
  const vardec::SignerQuery query = vardec::SignerQueries().Find(step.flags & kQueryMask);
  if (query == nullptr) return kMsgInternalError;
  const LONG i = step.index;
  return query(engine, step, *message, i >= 0 ? message->Signer(static_cast<size_t>(i)) : nullptr);
}

// MessageType: 0 for bytes that are no ContentInfo (a success), else 1, plus 2 for signed data
// or 4 for enveloped data.
LONG MessageType(CCryptoContext&, DecodeStep& step) {
  const std::optional<std::string> oid = ContentTypeOid(step.blob->data(), step.blob->size());
  INT type = 0;
  if (oid) {
    type = 1 + (*oid == kAsnOidSignedData ? 2 : 0) + (*oid == kAsnOidEnvelopedData ? 4 : 0);
  } else {
    SetLastError(0);
  }
  if (step.number_result != nullptr) *step.number_result = type;
  return 0;
}

LONG MessageOid(CCryptoContext&, DecodeStep& step) {
  const std::optional<std::string> oid = ContentTypeOid(step.blob->data(), step.blob->size());
  if (!oid) return kMsgDecodeFailed;
  step.PutAsciiText(*oid);
  return 0;
}

}  // namespace

namespace vardec {

HandlerRegistry<DecodeHandler>& DecodeHandlers() {
  static HandlerRegistry<DecodeHandler> table = [] {
    HandlerRegistry<DecodeHandler> t;
    t.Add(vdEncode, &Decode);
    t.Add(vdSign, &Verify);
    t.Add(vdEncrypt, &Decrypt);
    t.Add(vdEncrypt | vdSign, &Decrypt);
    t.Add(vdSign | vdMessage, &Query);
    t.Add(vdMessage | vdMessageType, &MessageType);
    t.Add(vdMessage | vdMessageOID, &MessageOid);
    return t;
  }();
  return table;
}

}  // namespace vardec

namespace vardec::decode {

LONG RunDecodeOperation(CCryptoContext& engine, BSTR input, DWORD flags, BSTR destination,
                        BSTR second_input, LONG index, BSTR* text_result, INT* number_result) {
  SetLastError(0);  // the result is this operation's own, never one an earlier call left
  engine.FreeLastMessage();
  engine.ReleaseLastCerts(kRoleSenderSignature | kRoleSenderKeyExchange | kRoleReceiverKeyExchange,
                          0, -1, true);
  if (number_result != nullptr) *number_result = 0;
  // The vdToFile forms of attach and detach pass the output path in the text result.
  const bool path_in_text_result =
      (flags & vdToFileAction) && (flags & (vdSignatureDataAttach | vdSignatureDataDetach));
  if (text_result != nullptr && !path_in_text_result) *text_result = nullptr;
  GetSystemTimeAsFileTime(&engine.validationTime);
  engine.operationTime = engine.validationTime;

  CDataBlob blob;
  DecodeStep step;
  step.flags = flags;
  step.blob = &blob;
  step.destination = destination;
  step.index = index;
  step.text_result = text_result;
  step.number_result = number_result;
  step.early = (flags & vdSign) && !(flags & vdMessage);
  const bool data_input = flags & (vdDetached | vdSignatureDataAttach | vdTimeStamp);

  auto finish = [&](LONG result) {
    LONG stored = engine.lastError.SetFromLastError(result, step.info);
    if (step.early && stored != 0) {
      if (engine.signatureSlots.empty()) engine.signatureSlots.emplace_back();
      CSignatureSlot& first = engine.signatureSlots[0];
      if (!first.signatureError) first.signatureError = std::make_unique<CLastError>();
      first.signatureError->CopyFrom(engine.lastError);
    }
    // Step 11: the results list after every verification, whatever its outcome.
    if ((engine.CfgVerify & vdVerifySignatureDlg) && (flags & vdSign) && !(flags & vdMessage)) {
      ShowSignVerDlg(engine);
    }
    return stored;
  };

  if ((flags & vdFile) && !data_input && SysStringLen(destination) == 0) {
    return finish(kMsgNoFileLocation);
  }
  if (flags & (vdSignTSTInfo | vdDer)) return finish(kMsgInternalError);
  auto read_input = [&]() -> LONG {
    if (StreamsInputFile(engine, flags) && SysStringLen(input) > 0) {
      step.input_file = std::u16string_view(input, SysStringLen(input));
      return 0;
    }
    if (flags & vdFromFile) {
      const bool raw = (engine.CfgToFile & vdFileDer) && !(flags & vdEncode);
      return blob.ReadFile(std::u16string_view(input, SysStringLen(input)), raw);
    }
    return blob.FromBase64Bstr(input);
  };
  // Detached data files are hashed while they are read, by the algorithms the signers name, so
  // the signature is read first. That read counts only when it succeeded and left the last
  // error as it found it; otherwise it is repeated in its place, after the data, whose failure
  // wins as it always did.
  bool input_read = false;
  std::optional<DetachedDataDigests> digests;
  if (data_input && (flags & vdDetached) && (flags & vdFile) &&
      (flags & kOperationMask) == vdSign) {
    const DWORD before = GetLastError();
    input_read = read_input() == 0 && GetLastError() == before;
    if (input_read) digests.emplace(std::span<const BYTE>(blob.data(), blob.size()));
    SetLastError(before);
  }
  if (data_input) {
    // The data of a token, as of a detached signature: its text, or the contents of the files
    // listed, and an empty input is the missing data (21, 22).
    LONG n = vardec::InputToBytes(engine, second_input, flags, true, false,
                                  digests ? digests->observer() : nullptr);
    if (n != 0) return finish(n);
    if (digests) {
      step.content_digests = digests->Finish(engine.lastMessage.get(), engine.lastMessageLength);
    }
  }

  if (!input_read) {
    if (LONG n = read_input(); n != 0) return finish(n);
  }

  // Attaching and detaching data and checking time-stamp tokens are added to the table by their
  // own sides; without them they are unsupported here.
  const DecodeHandler handler = DecodeHandlers().Find(flags & kOperationMask);
  LONG result = handler ? handler(engine, step) : kMsgInternalError;

  if (result == 0 && step.file_result && (flags & vdFile) && !data_input &&
      !(flags & vdSignatureDataDetach)) {
    result = vardec::SaveMessageOrUnpackBundle(
        engine, std::u16string_view(destination, SysStringLen(destination)));
  }
  return finish(result);
}

}  // namespace vardec::decode
