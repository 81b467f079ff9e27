// The time-stamp operations behind the members: obtaining a token over the prepared input and
// checking a given token against data.
#include "crypto/timestamp/time_stamp_operation.h"

#include <memory>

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

}  // namespace

namespace vardec::timestamp {

LONG RunTimeStampOperation(CCryptoContext& engine, DWORD flags, bool der_result,
                           std::vector<BYTE>* result, LONG* info) {
  if (!result->empty()) return kMsgInternalError;
  if (engine.CfgTimeStamp != vdCreateTimeStamp) return kMsgInternalError;
  CCryptHash hash;
  if (DWORD e = hash.ComputeByNumber(engine.CfgTimeStampHashAlgorithmNumber,
                                     engine.lastMessage.get(), engine.lastMessageLength))
    return static_cast<LONG>(e);
  CTimeStamp& stamp = SignatureTimeStampOf(engine.CurrentSlot());
  if (LONG e = stamp.RequestTimeStamp(engine, hash, false, flags, info)) return e;
  const std::span<const BYTE> token = stamp.Token();
  if (der_result) {
    result->assign(token.begin(), token.end());
    return kMsgSuccess;
  }
  std::unique_ptr<char, CCryptoContext::FreeBytes> text;
  DWORD n = 0;
  if (LONG e = engine.EncodeBase64(token.data(), static_cast<DWORD>(token.size()), &text, &n))
    return e;
  result->assign(text.get(), text.get() + n);
  return kMsgSuccess;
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

}  // namespace vardec::timestamp
