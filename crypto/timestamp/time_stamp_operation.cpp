// The time-stamp operations behind the members: obtaining a token over the prepared input (the
// create side's handler for vdTimeStamp) and checking a given token against data (the decode
// side's handler for vdTimeStamp).
#include <memory>

#include "crypto/create/create_core.h"
#include "crypto/decode/decode_core.h"
#include "crypto/engine/ccrypt_hash.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/timestamp/time_stamp.h"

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

// RunTimeStampOperation: a token over the last message from the TSA (CfgTimeStamp 0), as DER
// for a DER output file, else as Base64 text. Adding time stamps to signatures (CfgTimeStamp
// other than 0) is not part of this operation yet: 6.
LONG RunTimeStampOperation(CCryptoContext& engine, vardec::CreateStep& step) {
  if (!step.result.empty()) return kMsgInternalError;
  if (engine.CfgTimeStamp != vdCreateTimeStamp) return kMsgInternalError;
  CCryptHash hash;
  if (DWORD e = hash.ComputeByNumber(engine.CfgTimeStampHashAlgorithmNumber,
                                     engine.lastMessage.get(), engine.lastMessageLength))
    return static_cast<LONG>(e);
  CTimeStamp& stamp = SignatureTimeStampOf(engine.CurrentSlot());
  if (LONG e = stamp.RequestTimeStamp(engine, hash, false, step.flags, &step.info)) return e;
  const std::span<const BYTE> token = stamp.Token();
  if (step.files != nullptr && (engine.CfgToFile & vdFileDer)) {
    step.result.assign(token.begin(), token.end());
    return kMsgSuccess;
  }
  std::unique_ptr<char, CCryptoContext::FreeBytes> text;
  DWORD n = 0;
  if (LONG e = engine.EncodeBase64(token.data(), static_cast<DWORD>(token.size()), &text, &n))
    return e;
  step.result.assign(text.get(), text.get() + n);
  return kMsgSuccess;
}

// VerifyTimeStampToken: the given token becomes the current slot's signature time stamp and is
// checked against the data in the last message: its imprint, then its signature and TSA
// certificate. A token that does not decode leaves the slot without one.
LONG VerifyTimeStampToken(CCryptoContext& engine, vardec::DecodeStep& step) {
  CSignatureSlot& slot = engine.CurrentSlot();
  CTimeStamp& stamp = SignatureTimeStampOf(slot);
  if (LONG e = stamp.TakeToken({step.blob->data(), step.blob->size()})) {
    slot.signatureTimeStamp.reset();
    return e;
  }
  const char* oid = stamp.TstInfo().messageImprint.hashAlgorithm.algorithm.text.get();
  if (oid == nullptr) return kMsgTimeStampNotFound;
  CCryptHash hash;
  if (DWORD e = hash.ComputeByOid(oid, engine.lastMessage.get(), engine.lastMessageLength))
    return static_cast<LONG>(e);
  if (DWORD e = stamp.request.messageImprint.Encode(hash)) return static_cast<LONG>(e);
  return stamp.CheckTokenAgainstRequest(engine, false, step.flags, &step.info);
}

const vardec::Registration<vardec::CreateHandler> kObtain(vardec::CreateHandlers(), vdTimeStamp,
                                                          &RunTimeStampOperation);
const vardec::Registration<vardec::DecodeHandler> kVerify(vardec::DecodeHandlers(), vdTimeStamp,
                                                          &VerifyTimeStampToken);

}  // namespace
