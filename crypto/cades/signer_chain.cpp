// Finding the signer's certificate and signature time stamp in the slot or the message, then
// the engine's chain check in the mode for added validation data.
#include "crypto/cades/signer_chain.h"

#include <memory>

#include "asn1/asn_oids.h"
#include "crypto/cms/signer_id.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/time_stamp_tokens.h"
#include "crypto/timestamp/time_stamp.h"

namespace vardec::cades {
namespace {

constexpr int kChainModeValidationData = 2;

// SignerCert: the message's certificate that signer `s` names, or null.
CertContextRef SignerCert(const cms::SignedMessage& message, const cms::SignerView& s) {
  for (const CertContextRef& c : message.Store()->Certificates())
    if (cms::SignerMatchesCert(s, c->x509())) return c;
  return nullptr;
}

// SignatureTimeStamp: the first .2.14 attribute of `s` whose value reads as a token, or empty.
OwnedTimeStamp SignatureTimeStamp(const cms::SignerView& s) {
  for (const cms::AttributeView& a : s.unsignedAttributes) {
    if (a.oid != kAsnOidSignatureTimeStamp || a.values.empty()) continue;
    std::unique_ptr<TimeStampObject> read;
    if (ReadTimeStampToken(a.values.front(), &read) == 0) return OwnedTimeStamp(std::move(read));
  }
  return OwnedTimeStamp();
}

}  // namespace

LONG CheckTimeStampedChain(CCryptoContext& engine, const cms::SignedMessage& message, DWORD i,
                           bool stamped_now, LONG* info, platform::crypt::CertChain* chain,
                           CrlContextRef* crl) {
  *info = 0;
  const cms::SignerView* signer = message.Signer(i);
  if (!signer || i >= engine.signatureSlots.size()) return kMsgDecodeFailed;
  CSignatureSlot& slot = engine.signatureSlots[i];
  // A slot may still hold what an earlier operation left: only what this signer names counts.
  if (!slot.signingCert || !cms::SignerMatchesCert(*signer, slot.signingCert->x509()))
    slot.signingCert = SignerCert(message, *signer);
  if (!slot.signingCert) return kMsgSignerCertNotFound;
  if (!stamped_now) slot.signatureTimeStamp = SignatureTimeStamp(*signer);
  const CTimeStamp* stamp = AsTimeStamp(slot.signatureTimeStamp.get());
  if (stamp == nullptr || !stamp->HasToken()) return kMsgTimeStampNotFound;
  FILETIME gen_time{};
  if (LONG e = stamp->GenTimeToFileTime(&gen_time)) return e;
  engine.validationTime = gen_time;
  return engine.CheckCertificateChain(slot.signingCert, info, kChainModeValidationData,
                                      static_cast<LONG>(i), chain, crl);
}

}  // namespace vardec::cades
