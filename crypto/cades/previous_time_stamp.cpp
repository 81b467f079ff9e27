// Finding the previous time stamp, extending its token like a signed message of its own, and
// putting the new token where the old one was, so the signer's attribute order stays.
#include "crypto/cades/previous_time_stamp.h"

#include <algorithm>
#include <memory>
#include <string>

#include "asn1/asn_oids.h"
#include "crypto/cades/attribute_edit.h"
#include "crypto/cades/cades_attributes.h"
#include "crypto/cades/validation_data.h"
#include "crypto/cms/signed_message.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/timestamp/signature_time_stamp.h"
#include "crypto/timestamp/time_stamp.h"
#include "crypto/validation/chain_check.h"
#include "crypto/validation/signer_cert.h"
#include "platform/crypt/chain_engine.h"

namespace vardec::cades {
namespace {

constexpr int kChainModeTimeStampData = 3;

// AttributeIndexOf: the position of signer i's attribute of `oid` whose value is `token`.
bool AttributeIndexOf(const std::vector<BYTE>& message, DWORD i, const char* oid,
                      std::span<const BYTE> token, DWORD* index) {
  DWORD error = 0;
  std::unique_ptr<cms::SignedMessage> parsed = cms::SignedMessage::Parse(message, &error);
  const cms::SignerView* signer = parsed ? parsed->Signer(i) : nullptr;
  if (!signer) return false;
  for (size_t j = 0; j < signer->unsignedAttributes.size(); ++j) {
    const cms::AttributeView& a = signer->unsignedAttributes[j];
    if (a.oid == oid && a.values.size() == 1 &&
        std::equal(a.values[0].begin(), a.values[0].end(), token.begin(), token.end())) {
      *index = static_cast<DWORD>(j);
      return true;
    }
  }
  return false;
}

// ExtendToken: *token with the validation data of its TSA certificate's chain on its signer.
LONG ExtendToken(CCryptoContext& engine, CTimeStamp& stamp, DWORD i, bool is_signature_stamp,
                 bool with_refs, bool with_values, std::vector<BYTE>* token, LONG* info) {
  platform::crypt::CertChain chain;
  CrlContextRef crl;
  {
    DWORD error = 0;
    std::unique_ptr<cms::SignedMessage> parsed = cms::SignedMessage::Parse(*token, &error);
    if (!parsed || !parsed->Signer(0)) return kMsgDecodeFailed;
    // A token may leave its TSA certificate out (certReq FALSE): the engine's stores then hold it.
    LONG lookup = 0;
    CertContextRef tsa = validation::FindSignerCert(engine, *parsed, 0, &lookup);
    if (!tsa) return lookup;
    stamp.tsaCert = tsa;
    if (LONG e = validation::CheckCertificateChain(engine, tsa, info, kChainModeTimeStampData,
                                                   static_cast<LONG>(i), &chain, &crl)) {
      *info = is_signature_stamp ? kMsgInfoSignatureTimeStamp : kMsgInfoArchiveTimeStamp;
      return e;
    }
  }
  if (with_refs) {
    if (LONG e = AddValidationRefs(engine, token, 0, chain, crl)) return e;
  }
  if (with_values) {
    if (LONG e = AddValidationValues(token, 0, chain, crl)) return e;
  }
  return kMsgSuccess;
}

}  // namespace

LONG AddValidationDataToPreviousTimeStamp(CCryptoContext& engine, std::vector<BYTE>* message,
                                          DWORD i, bool with_refs, bool with_values,
                                          bool stamped_now, LONG* info) {
  CSignatureSlot& slot = engine.signatureSlots[i];
  std::unique_ptr<CTimeStamp> read;
  CTimeStamp* stamp = nullptr;
  std::string type;
  DWORD index = 0;
  if (stamped_now) {
    stamp = AsTimeStamp(slot.signatureTimeStamp.get());
    type = kAsnOidSignatureTimeStamp;
    // The stamp of this run was appended after whatever the signer had: found by its token.
    if (stamp == nullptr ||
        !AttributeIndexOf(*message, i, type.c_str(), stamp->Token(), &index))
      return kMsgSignatureTimeStampMissing;
  } else {
    DWORD error = 0;
    std::unique_ptr<cms::SignedMessage> parsed = cms::SignedMessage::Parse(*message, &error);
    if (!parsed) return kMsgDecodeFailed;
    LONG at = 0;
    read = timestamp::GetLatestTimeStamp(*parsed, static_cast<LONG>(i), &at, &type);
    if (!read) return kMsgSignatureTimeStampMissing;
    stamp = read.get();
    index = static_cast<DWORD>(at);
  }
  const bool is_signature_stamp = type == kAsnOidSignatureTimeStamp;

  std::vector<BYTE> token(stamp->Token().begin(), stamp->Token().end());
  LONG e = ExtendToken(engine, *stamp, i, is_signature_stamp, with_refs, with_values, &token,
                       info);
  if (e == 0) e = ReplaceAttribute(message, i, index, type.c_str(), token);
  if (!read) return e;
  // The stamp read from the message stays with the slot, with the token the message now holds.
  if (e == 0) {
    CertContextRef tsa = read->tsaCert;
    if (LONG t = read->TakeToken(token)) return t;
    read->tsaCert = std::move(tsa);
  }
  if (is_signature_stamp) {
    slot.signatureTimeStamp = OwnedTimeStamp(std::move(read));
  } else {
    ReleaseArchivalTimeStamps(slot);
    slot.archivalTimeStamps.emplace_back(std::move(read));
  }
  return e;
}

}  // namespace vardec::cades
