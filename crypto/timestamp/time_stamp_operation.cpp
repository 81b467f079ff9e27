// The time-stamp operations behind the members: obtaining a token over the prepared input and
// checking a given token against data.
#include "crypto/timestamp/time_stamp_operation.h"

#include <memory>

#include "asn1/asn_signed_data.h"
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
