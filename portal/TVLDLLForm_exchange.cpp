// The request as the dialog prepares it: building, signing and packing the request and forming
// the post body. Until the request code is in place, the body is empty.
#include "platform/sys/last_error.h"
#include "portal/TVLDLLForm.h"

namespace tarvelo {

void TfrmTVLDLL::PrepareRequest(PalvexObject& /*signer*/) { FRequest.clear(); }

}  // namespace tarvelo
