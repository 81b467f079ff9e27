// The chain of a signer's certificate judged at the time its signature time stamp proves, for
// the validation data added to a signature after it was made.
#include "crypto/cms/signed_message.h"
#include "crypto/decode/signer_cert.h"
#include "crypto/decode/time_stamp_checks.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/crypt/chain_engine.h"

LONG CCryptoContext::CheckTimeStampedChain(const vardec::cms::SignedMessage& message,
                                           DWORD /*flags*/, LONG i, LONG* info,
                                           platform::crypt::CertChain* chain_out,
                                           CrlContextRef* crl_out) {
  *info = 0;
  if (i < 0 || static_cast<std::size_t>(i) >= signatureSlots.size()) return kMsgInternalError;
  CSignatureSlot& slot = signatureSlots[i];
  if (!slot.signingCert) {
    LONG number = 0;
    slot.signingCert = vardec::decode::FindSignerCert(*this, message, static_cast<int>(i), &number);
    if (!slot.signingCert) return number;
  }
  if (!slot.signatureTimeStamp) {
    const vardec::decode::TimeStampChecks& stamps = vardec::decode::InstalledTimeStampChecks();
    if (stamps.readSignatureTimeStamp) slot.signatureTimeStamp = stamps.readSignatureTimeStamp(message, i);
    if (!slot.signatureTimeStamp) return kMsgTimeStampNotFound;
  }
  FILETIME stamped{};
  if (!slot.signatureTimeStamp.GenerationTime(&stamped)) return kMsgTimeStampTimeFormat;
  validationTime = stamped;
  return CheckCertificateChain(slot.signingCert, info, 2, i, chain_out, crl_out);
}
