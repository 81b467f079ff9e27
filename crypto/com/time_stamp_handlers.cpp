// The time-stamp side's operations as the create and decode cores' handlers for vdTimeStamp;
// registered here, where every side of the module is at hand, so the sides never include each
// other.
#include "crypto/create/create_core.h"
#include "crypto/create/create_sign.h"
#include "crypto/decode/decode_core.h"
#include "crypto/timestamp/time_stamp_operation.h"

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

const vardec::Registration<vardec::CreateHandler> kObtain(vardec::CreateHandlers(), vdTimeStamp,
                                                          &ObtainToken);
const vardec::Registration<vardec::DecodeHandler> kCheck(vardec::DecodeHandlers(), vdTimeStamp,
                                                         &CheckToken);

}  // namespace
