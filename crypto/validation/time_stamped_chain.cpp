// The chain of a signer's certificate judged at the time its signature time stamp proves, for
// the validation data added to a signature after it was made.
#include "crypto/validation/time_stamped_chain.h"

#include "crypto/cms/signed_message.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/validation/chain_check.h"
#include "crypto/validation/signer_cert.h"
#include "crypto/validation/time_stamp_checks.h"

namespace vardec::validation {

LONG CheckTimeStampedChain(CCryptoContext& engine, const cms::SignedMessage& message,
                           DWORD /*flags*/, LONG i, LONG* info,
                           platform::crypt::CertChain* chain_out, CrlContextRef* crl_out) {
  *info = 0;
  if (i < 0 || static_cast<std::size_t>(i) >= engine.signatureSlots.size()) {
    return kMsgInternalError;
  }
  CSignatureSlot& slot = engine.signatureSlots[i];
  if (!slot.signingCert) {
    LONG number = 0;
    slot.signingCert = FindSignerCert(engine, message, static_cast<int>(i), &number);
    if (!slot.signingCert) return number;
  }
  if (!slot.signatureTimeStamp) {
    const TimeStampChecks& stamps = InstalledTimeStampChecks();
    if (stamps.readSignatureTimeStamp) {
      slot.signatureTimeStamp = stamps.readSignatureTimeStamp(message, i);
    }
    if (!slot.signatureTimeStamp) return kMsgTimeStampNotFound;
  }
  FILETIME stamped{};
  if (!slot.signatureTimeStamp.GenerationTime(&stamped)) return kMsgTimeStampTimeFormat;
  engine.validationTime = stamped;
  return CheckCertificateChain(engine, slot.signingCert, info, 2, i, chain_out, crl_out);
}

}  // namespace vardec::validation
