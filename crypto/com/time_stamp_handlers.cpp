// The time-stamp side's operations as the create and decode cores' handlers for vdTimeStamp;
// registered here, where every side of the module is at hand, so the sides never include each
// other.
#include "crypto/create/create_core.h"
#include "crypto/decode/decode_core.h"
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

const vardec::Registration<vardec::CreateHandler> kObtain(vardec::CreateHandlers(), vdTimeStamp,
                                                          &ObtainToken);
const vardec::Registration<vardec::DecodeHandler> kCheck(vardec::DecodeHandlers(), vdTimeStamp,
                                                         &CheckToken);

}  // namespace
