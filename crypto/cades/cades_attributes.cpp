// Adding the CAdES attributes: the order per message is T, C, XL and the previous time stamp's
// validation data for each signer in turn, then A for every signer, each attribute appended after the signer's own unsigned attributes.
#include "crypto/cades/cades_attributes.h"

#include <memory>
#include <span>

#include "asn1/asn_oids.h"
#include "asn1/asn_signed_data.h"
#include "crypto/cades/attribute_edit.h"
#include "crypto/cades/previous_time_stamp.h"
#include "crypto/cades/validation_data.h"
#include "crypto/cms/open_message.h"
#include "crypto/cms/signed_message.h"
#include "crypto/engine/ccrypt_hash.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/timestamp/time_stamp.h"
#include "crypto/timestamp/time_stamp_chain.h"
#include "crypto/validation/time_stamped_chain.h"

namespace vardec::cades {
namespace {

constexpr LONG kBitT = vdCreateSignatureWithTimeStamp;
constexpr LONG kBitC = vdCreateSignatureWithCompleteValidationDataReferences;
constexpr LONG kBitXL = vdCreateSignatureEXtendedLong;
constexpr LONG kBitA = vdCreateSignatureArchival;
constexpr LONG kBitP64 =
    vdCreateSignatureAddCompleteValidationDataReferencesToPreviousTimeStampSignature;
constexpr LONG kBitP128 = vdCreateSignatureAddEXtendedLongToPreviousTimeStampSignature;

// SignerCount: the signers of `message`; 23 when it cannot be read.
LONG SignerCount(const std::vector<BYTE>& message, size_t* count) {
  DWORD error = 0;
  std::unique_ptr<cms::SignedMessage> parsed = cms::SignedMessage::Parse(message, &error);
  if (!parsed) return kMsgDecodeFailed;
  *count = parsed->SignerCount();
  return kMsgSuccess;
}

// AddValidationData: signer i's chain at the time of its signature time stamp, then its
// references (with_refs) and values (with_values) from that chain.
LONG AddValidationData(CCryptoContext& engine, std::vector<BYTE>* message, DWORD flags, DWORD i,
                       bool with_refs, bool with_values, LONG* info) {
  platform::crypt::CertChain chain;
  CrlContextRef crl;
  {
    DWORD error = 0;
    std::unique_ptr<cms::SignedMessage> parsed = cms::SignedMessage::Parse(*message, &error);
    if (!parsed) return kMsgDecodeFailed;
    if (LONG e = validation::CheckTimeStampedChain(engine, *parsed, flags, static_cast<LONG>(i),
                                                   info, &chain, &crl))
      return e;
  }
  if (with_refs) {
    if (LONG e = AddValidationRefs(engine, message, i, chain, crl)) return e;
  }
  if (with_values) return AddValidationValues(message, i, chain, crl);
  return kMsgSuccess;
}

}  // namespace

LONG AddSignatureTimeStamp(CCryptoContext& engine, std::vector<BYTE>* message, DWORD flags, DWORD i,
                           LONG* info) {
  CCryptHash hash;
  {
    DWORD error = 0;
    std::unique_ptr<cms::SignedMessage> parsed = cms::SignedMessage::Parse(*message, &error);
    const cms::SignerView* signer = parsed ? parsed->Signer(i) : nullptr;
    if (!signer) return kMsgDecodeFailed;
    if (DWORD e =
            hash.ComputeByNumber(engine.CfgTimeStampHashAlgorithmNumber, signer->signature.data(),
                                 static_cast<DWORD>(signer->signature.size())))
      return static_cast<LONG>(e);
  }
  CSignatureSlot& slot = engine.signatureSlots[i];
  CTimeStamp* stamp = AsTimeStamp(slot.signatureTimeStamp.get());
  if (stamp == nullptr) {
    auto made = std::make_unique<CTimeStamp>();
    stamp = made.get();
    slot.signatureTimeStamp = OwnedTimeStamp(std::move(made));
  }
  // When signing with an archive stamp, the stamps are validated together afterwards.
  const bool skip = (flags & vdSign) && (engine.CfgSign & kBitA);
  if (LONG e = stamp->RequestTimeStamp(engine, hash, skip, flags, info)) return e;
  return AppendAttribute(message, i, kAsnOidSignatureTimeStamp, stamp->Token());
}

LONG AddArchiveTimeStamp(CCryptoContext& engine, std::vector<BYTE>* message,
                         const CAsnContentInfo<CAsnSignedData>& decoded, DWORD flags, DWORD i,
                         LONG* info) {
  CCryptHash hash;
  if (DWORD e = hash.ComputeArchiveTimeStampImprintByNumber(engine.CfgTimeStampHashAlgorithmNumber,
                                                            decoded, flags, i, 0, false, nullptr))
    return static_cast<LONG>(e);
  CSignatureSlot& slot = engine.signatureSlots[i];
  auto made = std::make_unique<CTimeStamp>();
  CTimeStamp* stamp = made.get();
  slot.archivalTimeStamps.emplace_back(std::move(made));
  const bool skip = (flags & vdSign) && (engine.CfgSign & kBitT);
  if (LONG e = stamp->RequestTimeStamp(engine, hash, skip, flags, info)) return e;
  return AppendAttribute(message, i, kAsnOidArchiveTimeStampV2, stamp->Token());
}

void ReleaseArchivalTimeStamps(CSignatureSlot& slot) {
  slot.archivalTimeStamps.clear();
  slot.currentArchival = 0;
}

LONG AddCadesAttributes(CCryptoContext& engine, const BYTE* message, DWORD length, DWORD flags,
                        LONG options, std::vector<BYTE>* result, LONG* info) {
  if (options == 0) return kMsgSuccess;
  const bool t = options & kBitT, c = options & kBitC, xl = options & kBitXL;
  const bool a = options & kBitA;
  const bool p64 = a && (options & kBitP64), p128 = a && (options & kBitP128);
  std::vector<BYTE> work(message, message + length);
  size_t count = 0;
  if (LONG e = SignerCount(work, &count)) return e;
  if (count == 0) return kMsgNoSignatory;
  if (engine.signatureSlots.size() != count) engine.signatureSlots.resize(count);
  for (DWORD i = 0; i < count && (t || c || xl || p64 || p128); ++i) {
    if (t) {
      if (LONG e = AddSignatureTimeStamp(engine, &work, flags, i, info)) {
        *info = kMsgInfoSignatureTimeStamp;
        return e;
      }
    }
    if (c || xl) {
      if (LONG e = AddValidationData(engine, &work, flags, i, c, xl, info)) {
        *info = kMsgInfoSignature;
        return e;
      }
    }
    if (p64 || p128) {
      if (LONG e = AddValidationDataToPreviousTimeStamp(engine, &work, i, p64, p128, t, info))
        return e;
    }
  }
  if (a) {
    // Read once, before the first archive stamp: each signer's imprint reads only its own
    // attributes, which the other signers' archive stamps leave alone. The message as the steps
    // above changed it, or as given when they did nothing.
    const bool changed = t || c || xl || p64 || p128;
    CAsnContentInfo<CAsnSignedData> decoded;
    if (DWORD e = changed ? decoded.DecodeFromMsg(cms::OpenMessage(work))
                          : decoded.DecodeAt(message, length, 0, 0))
      return static_cast<LONG>(e);
    for (DWORD i = 0; i < count; ++i) {
      if (LONG e = AddArchiveTimeStamp(engine, &work, decoded, flags, i, info)) {
        *info = kMsgInfoArchiveTimeStamp;
        return e;
      }
      // Signing with both stamps requested them unchecked: they are validated together here.
      if ((flags & vdSign) && (engine.CfgSign & kBitT) && (engine.CfgSign & kBitA)) {
        if (LONG e = timestamp::ValidateTimeStampChain(engine, engine.signatureSlots[i],
                                                       static_cast<LONG>(i), info))
          return e;
      }
    }
  }
  *result = std::move(work);
  return kMsgSuccess;
}

}  // namespace vardec::cades
