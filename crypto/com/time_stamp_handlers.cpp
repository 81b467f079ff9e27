// The time-stamp side's operations as the create and decode cores' handlers for vdTimeStamp,
// and its checks of the time stamps in signed messages for signature verification; installed
// here, where every side of the module is at hand, so the sides never include each other.
#include "crypto/create/create_core.h"
#include "crypto/create/create_sign.h"
#include "crypto/decode/decode_core.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/time_stamp_tokens.h"
#include "crypto/timestamp/signature_time_stamp.h"
#include "crypto/timestamp/time_stamp.h"
#include "crypto/timestamp/time_stamp_chain.h"
#include "crypto/timestamp/time_stamp_operation.h"
#include "crypto/validation/time_stamp_checks.h"

namespace {

LONG ObtainToken(CCryptoContext& engine, vardec::CreateStep& step) {
  vardec::timestamp::TimeStampRequest request;
  request.flags = step.flags;
  request.der_result = step.files != nullptr && (engine.CfgToFile & vdFileDer);
  request.data = step.data;
  request.first_result = step.first_result;
  // The signing side's CAdES step extends the given signatures as it completes its own.
  request.add_cades = vardec::CadesSteps().Find(vardec::kCadesStepKey);
  return vardec::timestamp::RunTimeStampOperation(engine, request, &step.result, &step.info);
}

LONG CheckToken(CCryptoContext& engine, vardec::DecodeStep& step) {
  return vardec::timestamp::VerifyTimeStampToken(
      engine, {step.blob->data(), step.blob->size()}, step.flags, &step.info);
}

OwnedTimeStamp ReadSignatureTimeStamp(const vardec::cms::SignedMessage& message, LONG signer) {
  return OwnedTimeStamp(vardec::timestamp::GetSignatureTimeStamp(message, signer));
}

LONG VerifySignatureTimeStamp(CCryptoContext& engine, TimeStampObject& stamp,
                              const vardec::cms::SignedMessage& message, DWORD flags, LONG signer,
                              LONG* info) {
  CTimeStamp* own = AsTimeStamp(&stamp);
  if (own == nullptr) return kMsgInternalError;
  return own->VerifyTokenFromMessage(engine, message, flags, signer, info);
}

// InstallChecks: hands the time-stamp checks to signature verification when the module loads.
bool InstallChecks() {
  vardec::validation::TimeStampChecks& checks = vardec::validation::InstalledTimeStampChecks();
  checks.readSignatureTimeStamp = &ReadSignatureTimeStamp;
  checks.verifySignatureTimeStamp = &VerifySignatureTimeStamp;
  checks.verifyArchiveTimeStamp = &vardec::timestamp::VerifyArchiveTimeStamp;
  checks.validateTimeStampChain = &vardec::timestamp::ValidateTimeStampChain;
  return true;
}

const bool kChecksInstalled = InstallChecks();

// ReadToken: a CTimeStamp holding a copy of the token, for the engine's archive imprint.
LONG ReadToken(std::span<const BYTE> der, std::unique_ptr<TimeStampObject>* out) {
  auto stamp = std::make_unique<CTimeStamp>();
  const LONG e = stamp->TakeToken(der);
  if (!e) *out = std::move(stamp);
  return e;
}

const vardec::Registration<vardec::CreateHandler> kObtain(vardec::CreateHandlers(), vdTimeStamp,
                                                          &ObtainToken);
const vardec::Registration<vardec::DecodeHandler> kCheck(vardec::DecodeHandlers(), vdTimeStamp,
                                                         &CheckToken);
const vardec::Registration<vardec::TimeStampTokenReader> kRead(
    vardec::TimeStampTokenReaders(), vardec::kTimeStampTokenReaderKey, &ReadToken);

}  // namespace
