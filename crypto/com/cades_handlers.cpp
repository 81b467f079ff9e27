// The CAdES side as the create side's step that completes a signature; registered here, where
// every side of the module is at hand, so the sides never include each other.
#include "crypto/cades/cades_attributes.h"
#include "crypto/create/create_sign.h"

namespace {

LONG CompleteSignature(CCryptoContext& engine, std::vector<BYTE>* message, DWORD flags,
                       LONG cfg_sign, LONG* error_info) {
  std::vector<BYTE> extended;
  LONG info = 0;
  const LONG e = vardec::cades::AddCadesAttributes(engine, message->data(),
                                                   static_cast<DWORD>(message->size()), flags,
                                                   cfg_sign, &extended, &info);
  if (error_info) *error_info = info;
  if (e == 0 && !extended.empty()) *message = std::move(extended);
  return e;
}

const vardec::Registration<vardec::CadesStep> kComplete(vardec::CadesSteps(), vardec::kCadesStepKey,
                                                        &CompleteSignature);

}  // namespace
