// The time-stamp side's operations as the create and decode cores' handlers for vdTimeStamp;
// registered here, where every side of the module is at hand, so the sides never include each
// other.
#include "crypto/create/create_core.h"
#include "crypto/decode/decode_core.h"
#include "crypto/engine/time_stamp_tokens.h"
#include "crypto/timestamp/time_stamp.h"
#include "crypto/timestamp/time_stamp_operation.h"

namespace {

LONG ObtainToken(CCryptoContext& engine, vardec::CreateStep& step) {
  const bool der_result = step.files != nullptr && (engine.CfgToFile & vdFileDer);
  return vardec::timestamp::RunTimeStampOperation(engine, step.flags, der_result, &step.result,
                                                  &step.info);
}

LONG CheckToken(CCryptoContext& engine, vardec::DecodeStep& step) {
  return vardec::timestamp::VerifyTimeStampToken(
      engine, {step.blob->data(), step.blob->size()}, step.flags, &step.info);
}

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
