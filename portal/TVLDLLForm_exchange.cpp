// The exchange proper as the dialog starts it: building, signing and packing the request, and
// the worker that posts it. Until the request and worker code is in place, no request is made
// and no worker can be created, so every exchange that passes the checks ends with -1020 and
// nothing is sent.
#include "platform/sys/last_error.h"
#include "portal/TVLDLLForm.h"

namespace tarvelo {

void TfrmTVLDLL::PrepareRequest(PalvexObject& /*signer*/) { FRequest.clear(); }

bool TfrmTVLDLL::CreateWorker(bool /*isMailbox*/) {
  ::SetLastError(0);
  return false;
}

void TfrmTVLDLL::StopWorker() {}

}  // namespace tarvelo
