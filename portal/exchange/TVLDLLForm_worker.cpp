// The dialog's side of the worker: creating it with the prepared request, asking it to stop,
// and detaching it when the dialog closes.
#include <cerrno>
#include <system_error>

#include "platform/sys/errno_error.h"
#include "platform/sys/last_error.h"
#include "portal/exchange/TVLDLLForm.h"
#include "portal/exchange/TVLKomunikace.h"

namespace tarvelo {

bool TfrmTVLDLL::CreateWorker(bool isMailbox) {
  ::SetLastError(0);
  try {
    // The body moves to the worker, which keeps it for PostBody: a large filing's body is not
    // held twice.
    worker_ = std::make_shared<TTVLKomunikace>(this, FGatewayUrl, FCertUrl, std::move(post_body_),
                                               FTimeoutMs, FCryptoModuleVersion, FCodePageNo,
                                               FZP, FCertSN, FCertIDN, isMailbox);
  } catch (const std::system_error& error) {
    // The error is an errno value; a thread the system has no room for is, as there, lack of
    // memory.
    const int err = error.code().value();
    ::SetLastError(err == EAGAIN ? static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)
                                 : platform::Win32ErrorFromErrno(err));
    return false;
  }
  FThread = worker_;
  body_holder_ = worker_;
  return true;
}

const std::string& TfrmTVLDLL::PostBody() const {
  return body_holder_ != nullptr ? body_holder_->FBody : post_body_;
}

void TfrmTVLDLL::StopWorker() {
  if (FThread != nullptr && !FThread->Terminated()) FThread->Terminate();
}

void TfrmTVLDLL::DetachWorker() {
  if (FThread != nullptr) FThread->Detach();
  FThread = nullptr;
}

}  // namespace tarvelo
