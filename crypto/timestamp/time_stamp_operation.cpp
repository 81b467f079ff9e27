// The time-stamp operations behind the members: obtaining a token over the prepared input and
// checking a given token against data.
#include "crypto/timestamp/time_stamp_operation.h"

#include <memory>

#include "asn1/asn_signed_data.h"
#include "crypto/cms/signed_message.h"
#include "crypto/create_shared/data_blob.h"
#include "crypto/create_shared/engine_text.h"
#include "crypto/engine/ccrypt_hash.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/timestamp/detached_content.h"
#include "crypto/timestamp/time_stamp.h"
#include "crypto/validation/one_message.h"
#include "crypto/validation/signers_cover.h"

namespace {

// SignatureTimeStampOf: the slot's signature time stamp, made when the slot has none.
CTimeStamp& SignatureTimeStampOf(CSignatureSlot& slot) {
  CTimeStamp* stamp = AsTimeStamp(slot.signatureTimeStamp.get());
  if (stamp == nullptr) {
    auto made = std::make_unique<CTimeStamp>();
    stamp = made.get();
    slot.signatureTimeStamp = OwnedTimeStamp(std::move(made));
  }
  return *stamp;
}

}  // namespace

namespace vardec::timestamp {

namespace {

// ObtainToken: a token over `input` from the TSA into *token (CfgTimeStamp 0).
LONG ObtainToken(CCryptoContext& engine, std::span<const BYTE> input, DWORD flags,
                 std::vector<BYTE>* token, LONG* info) {
  CCryptHash hash;
  if (DWORD e = hash.ComputeByNumber(engine.CfgTimeStampHashAlgorithmNumber, input.data(),
                                     static_cast<DWORD>(input.size())))
    return static_cast<LONG>(e);
  CTimeStamp& stamp = SignatureTimeStampOf(engine.CurrentSlot());
  if (LONG e = stamp.RequestTimeStamp(engine, hash, false, flags, info)) return e;
  const std::span<const BYTE> bytes = stamp.Token();
  token->assign(bytes.begin(), bytes.end());
  return kMsgSuccess;
}

// Deliver: `bytes` as they are (DER) or as the module's Base64 text with its terminating zero.
LONG Deliver(CCryptoContext& engine, std::vector<BYTE> bytes, bool der,
             std::vector<BYTE>* result) {
  if (der) {
    *result = std::move(bytes);
    return kMsgSuccess;
  }
  std::unique_ptr<char, CCryptoContext::FreeBytes> text;
  DWORD n = 0;
  if (LONG e = vardec::EncodeBase64(bytes.data(), static_cast<DWORD>(bytes.size()), &text, &n))
    return e;
  result->assign(text.get(), text.get() + n);
  return kMsgSuccess;
}

// CheckArchivedData: with vdDetached and an archive time stamp to add, whose imprint takes the
// detached content in the last message, that content must be what every signer of the signed
// message `der` signed (SignersCover), or the new stamp would cover other data: 39. 0 also for a
// message that does not parse, which the CAdES step refuses itself.
LONG CheckArchivedData(CCryptoContext& engine, std::span<const BYTE> der, DWORD flags) {
  if (!(flags & vdDetached) || !(engine.CfgTimeStamp & vdCreateTimeStampSignatureArchival))
    return kMsgSuccess;
  DWORD error = 0;
  const std::unique_ptr<cms::SignedMessage> message = cms::SignedMessage::Parse(der, &error);
  if (!message) return error == kAsnNoMemory ? kMsgOutOfMemory : kMsgSuccess;
  if (message->HasContent()) return kMsgSuccess;  // the CAdES step's own refusal (44)
  if (!validation::SignersCover(engine, *message,
                                {engine.lastMessage.get(), engine.lastMessageLength}))
    return kMsgDataMismatch;
  return kMsgSuccess;
}

LONG RunOnce(CCryptoContext& engine, const TimeStampRequest& request, std::vector<BYTE>* result,
             LONG* info) {
  const DWORD flags = request.flags;
  // The input: a signed message to extend is Base64 or PEM text, unless DER files were given.
  const bool decode = engine.CfgTimeStamp != vdCreateTimeStamp &&
                      !((engine.CfgToFile & vdFileDer) && (flags & vdFile));
  CDataBlob decoded;
  if (engine.CfgTimeStamp != vdCreateTimeStamp) {
    // The message extended is written whole: a second one after it would be lost (23).
    if (decode) {
      const char* text = reinterpret_cast<const char*>(engine.lastMessage.get());
      if (LONG e = decoded.DecodeBase64(text, engine.lastMessageLength)) return e;
      if (LONG e = vardec::validation::CheckOneMessage({decoded.data(), decoded.size()}, text,
                                                       engine.lastMessageLength))
        return e;
    } else if (LONG e = vardec::validation::CheckOneMessage(
                   {engine.lastMessage.get(), engine.lastMessageLength})) {
      return e;
    }
  }
  std::vector<BYTE> out;
  if (engine.CfgTimeStamp == vdCreateTimeStamp) {
    if (LONG e = ObtainToken(engine, {engine.lastMessage.get(), engine.lastMessageLength}, flags,
                             &out, info))
      return e;
  }
  // The detached content takes the last message's place; the input is kept until it is used.
  std::unique_ptr<BYTE, CCryptoContext::FreeBytes> input = std::move(engine.lastMessage);
  const DWORD input_length = engine.lastMessageLength;
  engine.FreeLastMessage();
  if (flags & vdDetached) {
    if (LONG e = PrepareDetachedContent(engine, flags, request.data)) return e;
  } else {
    engine.lastMessage = std::move(input);
    engine.lastMessageLength = input_length;
  }
  if (engine.CfgTimeStamp != vdCreateTimeStamp) {
    if (decode) {
      out.assign(decoded.data(), decoded.data() + decoded.size());
    } else {
      const BYTE* bytes = input ? input.get() : engine.lastMessage.get();
      out.assign(bytes, bytes + input_length);
    }
    if (request.add_cades == nullptr) return kMsgInternalError;
    if (LONG e = CheckArchivedData(engine, out, flags)) return e;
    if (LONG e = request.add_cades(engine, &out, flags, engine.CfgTimeStamp, info)) return e;
  }
  return Deliver(engine, std::move(out), request.der_result, result);
}

}  // namespace

LONG RunTimeStampOperation(CCryptoContext& engine, const TimeStampRequest& request,
                           std::vector<BYTE>* result, LONG* info) {
  if (!result->empty()) return kMsgInternalError;
  // A list left by an earlier operation never feeds this one.
  if (request.first_result) ForgetPendingFiles();
  const LONG e = RunOnce(engine, request, result, info);
  if (e) result->clear();
  if (e || !HasPendingFiles()) ForgetPendingFiles();
  return e;
}

LONG VerifyTimeStampToken(CCryptoContext& engine, std::span<const BYTE> token, DWORD flags,
                          LONG* info) {
  CSignatureSlot& slot = engine.CurrentSlot();
  CTimeStamp& stamp = SignatureTimeStampOf(slot);
  if (LONG e = stamp.TakeToken(token)) {
    slot.signatureTimeStamp.reset();
    return e;
  }
  const char* oid = stamp.TstInfo().messageImprint.hashAlgorithm.algorithm.text.get();
  if (oid == nullptr) return kMsgTimeStampNotFound;
  CCryptHash hash;
  if (DWORD e = hash.ComputeByOid(oid, engine.lastMessage.get(), engine.lastMessageLength))
    return static_cast<LONG>(e);
  if (DWORD e = stamp.request.messageImprint.Encode(hash)) return static_cast<LONG>(e);
  return stamp.CheckTokenAgainstRequest(engine, false, flags, info);
}

LONG VerifyArchiveTimeStamp(CCryptoContext& engine,
                            const CAsnContentInfo<CAsnSignedData>& signed_data, DWORD flags,
                            LONG signer, LONG attribute, LONG* info) {
  const auto& signers = signed_data.content.inner.signerInfos.elements;
  if (signer < 0 || static_cast<size_t>(signer) >= signers.size() ||
      static_cast<size_t>(signer) >= engine.signatureSlots.size())
    return kMsgInternalError;
  const auto& attrs = signers[signer].unsignedAttrs.elements;
  if (attribute < 0 || static_cast<size_t>(attribute) >= attrs.size() ||
      attrs[attribute].values.elements.empty())
    return kMsgInternalError;
  const CAsnBlob& token = attrs[attribute].values.elements.front();

  std::vector<OwnedTimeStamp>& archives = engine.signatureSlots[signer].archivalTimeStamps;
  auto made = std::make_unique<CTimeStamp>();
  CTimeStamp& stamp = *made;
  archives.emplace_back(std::move(made));
  if (LONG e = stamp.TakeToken({token.data, token.length})) {
    archives.back().reset();  // found, but not a token: the entry stays empty
    return e;
  }
  const char* oid = stamp.TstInfo().messageImprint.hashAlgorithm.algorithm.text.get();
  if (oid == nullptr) return kMsgTimeStampNotFound;
  CCryptHash hash;
  if (DWORD e = hash.ComputeArchiveTimeStampImprintByOid(oid, signed_data, flags,
                                                         static_cast<DWORD>(signer),
                                                         static_cast<DWORD>(attribute), true,
                                                         &stamp))
    return static_cast<LONG>(e);
  if (DWORD e = stamp.request.messageImprint.Encode(hash)) return static_cast<LONG>(e);
  return stamp.CheckTokenAgainstRequest(engine, true, flags, info);
}

}  // namespace vardec::timestamp
