// The request as the dialog prepares it: building, signing and packing the request and forming
// the post body the worker sends.
#include <ctime>
#include <stdexcept>
#include <string>

#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"
#include "portal/base/uMyFce.h"
#include "portal/exchange/TVLDLLForm.h"
#include "portal/request/request_document.h"
#include "portal/request/request_packing.h"
#include "portal/request/request_signing.h"
#include "portal/text/Unicode.h"

namespace tarvelo {

// Resets FRequest, the post body and its holder first, so a failed or throwing call leaves no
// earlier body for the worker. A negative insurer or service index throws std::logic_error. A
// signing failure calls SetError and returns with FRequest and the body still empty.
void TfrmTVLDLL::PrepareRequest(PalvexObject& signer) {
  FRequest.clear();
  post_body_.clear();
  body_holder_ = nullptr;
  const int insurer = IndexOfInsurer(FZP);
  // The login statement names the caller's service, also when a mailbox operation replaced it.
  const int service = IndexOfService(is_mailbox_ ? u"SCHRANKA_INTERNAL_BATCH" : FSluzba);
  if (insurer < 0 || service < 0) throw std::logic_error("request without insurer or service");
  const std::u16string_view encoding = ServiceEncodings[service];

  std::string request;
  AppendRequestHead(encoding, ZipMaster.DllLoaded(),
                    BuildSoftwareAttributes(FSWInfo.Nazev, FSWInfo.Verze, FSWInfo.Vyrobce,
                                            FSWInfo.Helpline),
                    request);
  // Only the data text is signed, from this offset to the end of the request as it stands before
  // the tail. The head is left out, and the tail carries the signature itself.
  const std::size_t data_start = request.size();
  const std::string stamp = LocalTimeStamp(std::time(nullptr));
  RequestFacts facts;
  facts.service = FSluzba;
  facts.insurer_index = insurer;
  facts.service_index = service;
  facts.sms = FSMS;
  if (is_mailbox_) facts.mailbox_operation = FOperace;
  facts.items = &file_list_;
  facts.time_stamp = stamp;
  AppendDataText(facts, request);

  std::string authentication;
  if (!FSMS) {
    WriteLog(u"MAIN ::: Podepsání požadavku klientem");
    const RequestSignature signature =
        SignRequestData(signer, std::string_view(request).substr(data_start),
                        RequestCodePage(encoding), FCodePageNo);
    if (signature.failed) {
      // The message is the number, a colon and the text: error 12 with text "x" gives "12: x".
      // FCanClose is set so that the failed dialog can be closed.
      const std::string number = std::to_string(signature.error_number);
      SetError(ERR_CRYPTO_MODULE,
               std::u16string(number.begin(), number.end()) + u": " + signature.error_text);
      FCanClose = true;
      return;
    }
    if (signature.used_sha1) AddInternalWarning(kSha1FallbackWarning);
    authentication = PodpisElement(signature.base64);
    WriteLog(u"MAIN ::: Požadavek úspěšně podepsán");
  } else if (FSluzba == u"AUTORIZACE") {
    authentication = SmsRequestElement(FSMSLogin, FPassword);
  } else {
    authentication = SmsAuthElement(FSMSLogin, FSMSCode);
  }
  AppendRequestTail(authentication, request);
  FRequest = std::move(request);

  PackingResult packing = PackRequest(ZipMaster, FRequest);
  if (!packing.warning.empty()) AddInternalWarning(platform::text::Utf8ToUtf16(packing.warning));
  // The bytes kept for handing back are the unpacked request: the packer's plain copy when it
  // packed, otherwise the request itself.
  FXMLVyzvaBytes = packing.packed ? std::move(packing.plain) : FRequest;
  if (packing.packed) WriteLog(u"MAIN ::: Požadavek byl úspěšně zkomprimován");
  post_body_ = tarvelo::PostBody(FRequest, packing.packed);
}

}  // namespace tarvelo
